/*
 * Lists folders where tools may sit outside PATH: two fixed folders on drive C, one under
 * ProgramData when the shell reports that folder, then link folders under LOCALAPPDATA and
 * USERPROFILE, each added only when that variable holds a full path.
 */
#include <windows.h>

#include <shlobj.h>

#include "platform/tool_dirs.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex::platform {

std::vector<std::filesystem::path> well_known_tool_dirs() {
    std::vector<std::filesystem::path> dirs = {
        L"C:\\ffmpeg\\bin",
        L"C:\\tools\\ffmpeg\\bin",
    };
    PWSTR program_data = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &program_data)) &&
        program_data != nullptr && program_data[0] != L'\0') {
        dirs.push_back(std::filesystem::path(program_data) / L"chocolatey" / L"bin");
    }
    // Freed on every outcome, as the shell may hand back memory even when it fails.
    CoTaskMemFree(program_data);
    if (auto local = env_absolute_dir(L"LOCALAPPDATA"))
        dirs.push_back(*local / L"Microsoft" / L"WinGet" / L"Links");
    if (auto profile = env_absolute_dir(L"USERPROFILE")) dirs.push_back(*profile / L"scoop" / L"shim");
    return dirs;
}

}  // namespace lumivex::platform
