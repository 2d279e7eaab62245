#include <windows.h>

#include <shlobj.h>

#include <optional>

#include "platform/tool_dirs.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex::platform {

namespace {

// A variable's value, or none when it is missing or holds unpaired surrogates.
std::optional<std::filesystem::path> env_dir(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    for (std::size_t i = 0; i < value.size(); ++i) {
        const wchar_t c = value[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
            value[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    std::filesystem::path dir(value);
    // A relative value would name a folder below the current one.
    if (!dir.is_absolute()) return std::nullopt;
    return dir;
}

}  // namespace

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
    CoTaskMemFree(program_data);
    if (auto local = env_dir(L"LOCALAPPDATA")) dirs.push_back(*local / L"Microsoft" / L"WinGet" / L"Links");
    if (auto profile = env_dir(L"USERPROFILE")) dirs.push_back(*profile / L"scoop" / L"shim");
    return dirs;
}

}  // namespace lumivex::platform
