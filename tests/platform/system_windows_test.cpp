// What the Windows layer gets from the system: the manifest's settings, long paths, error texts
// with their inserts, expanded registry values, a replace that waits out a held target, the
// roaming known folder for the data, and Explorer for showing a path.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/registry.hpp"
#include "platform/windows/wide_text.hpp"
#include "state/paths.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowsSystem, TheManifestMakesUtf8TheCodePageAndLongPathsWork) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    test::TempDir dir;
    fs::path deep = dir.path();
    while (deep.native().size() < 300) deep /= L"长路径的一层文件夹";
    fs::create_directories(deep);
    const fs::path file = deep / L"config.json";
    ASSERT_GT(file.native().size(), 260u);
    ASSERT_TRUE(replace_file(file, "{}", fs::perms::owner_read | fs::perms::owner_write).ok());
    EXPECT_EQ(read_file(file, 100), "{}");
}

TEST(WindowsSystem, ErrorTextsHaveTheirInsertsFilledOrDropped) {
    // "%1 is not a valid Win32 application", "Bad EXE format for %1" and the like.
    EXPECT_EQ(platform::os_error_text(platform::os_error(ERROR_BAD_EXE_FORMAT)).find('%'), std::string::npos);
    test::TempDir dir;
    const fs::path not_a_program = dir.path() / L"不是程序";
    test::write_text(not_a_program, "#!/bin/sh\nexit 0\n");
    SpawnOptions o;
    o.program = platform::path_text(not_a_program);
    const auto child = ChildProcess::spawn(o);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().find('%'), std::string::npos) << child.error();
    EXPECT_NE(child.error().find(platform::path_text(not_a_program)), std::string::npos) << child.error();
}

TEST(WindowsSystem, AnExpandableRegistryValueComesExpanded) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Brevanta", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring name = L"lumivex-test-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring value = L"%LUMIVEX_TEST_TOOLS%\\bin;%LUMIVEX_TEST_UNSET%";
    ASSERT_EQ(
        RegSetValueExW(key, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    test::set_env("LUMIVEX_TEST_TOOLS", "D:\\工具");
    auto opened = platform::open_maker_key();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::RegistryKey>>(opened));
    const auto read = platform::read_reg_string(*std::get<0>(opened), platform::from_wide(name));
    RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
    test::unset_env("LUMIVEX_TEST_TOOLS");
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), "D:\\工具\\bin;%LUMIVEX_TEST_UNSET%");
}

// Opens the file as a virus scanner would: reading, sharing neither writes nor deletes.
HANDLE hold(const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(WindowsSystem, AReplaceWaitsForAHeldTargetForABoundedTime) {
    test::TempDir dir;
    const fs::path file = dir.path() / L"monitors.json";
    test::write_text(file, "old");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write;

    const HANDLE briefly = hold(file);
    ASSERT_NE(briefly, INVALID_HANDLE_VALUE);
    std::thread release([briefly] {
        std::this_thread::sleep_for(300ms);
        CloseHandle(briefly);
    });
    const Status saved = replace_file(file, "new", mode);
    release.join();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(file, 100), "new");

    const HANDLE for_good = hold(file);
    ASSERT_NE(for_good, INVALID_HANDLE_VALUE);
    const Status refused = replace_file(file, "newer", mode);  // gives up after a while
    CloseHandle(for_good);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(read_file(file, 100), "new");
    // The temporary file is gone with the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WindowsSystem, TheDataFolderIsTheRoamingKnownFolderWhateverAppdataSays) {
    // A launcher that hands down an %APPDATA% of its own moves nothing.
    test::TempDir elsewhere;
    test::ScopedEnv appdata("APPDATA", platform::path_text(elsewhere.path()));
    test::unset_env(test::kDataHomeVar);
    PWSTR known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known)));
    const fs::path roaming(known);
    CoTaskMemFree(known);
    EXPECT_EQ(platform::user_data_base_dir(), roaming);
}

// The command line of this process's child running `exe`, once there is one; the child is ended.
std::optional<std::wstring> child_command_line(const wchar_t* exe) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        DWORD pid = 0;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        for (BOOL more = Process32FirstW(snapshot, &e); more && pid == 0;
             more = Process32NextW(snapshot, &e)) {
            if (e.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(e.szExeFile, exe) == 0)
                pid = e.th32ProcessID;
        }
        CloseHandle(snapshot);
        if (pid == 0) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        // Read out of its process parameters, as the system gave them to it.
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, pid);
        if (process == nullptr) return std::nullopt;
        using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
        const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
        PROCESS_BASIC_INFORMATION basic{};
        PEB peb{};
        RTL_USER_PROCESS_PARAMETERS params{};
        std::wstring line;
        SIZE_T got = 0;
        if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
            ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) &&
            ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, &got)) {
            line.resize(params.CommandLine.Length / sizeof(wchar_t));
            if (!ReadProcessMemory(process, params.CommandLine.Buffer, line.data(), params.CommandLine.Length,
                                   &got))
                line.clear();
        }
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
        return line;
    }
    return std::nullopt;
}

// The arguments of a command line as a program reads them.
std::vector<std::wstring> arguments_of(const std::wstring& line) {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::wstring> out(argv, argv + n);
    LocalFree(argv);
    return out;
}

TEST(WindowsSystem, RevealStartsExplorerWithThePathAsItCame) {
    test::TempDir dir;
    fs::create_directories(dir.path() / L"my videos");
    const fs::path file = dir.path() / L"my videos" / L"直播 1.mp4";
    test::write_text(file, "x");
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    wchar_t windows_dir[MAX_PATH];
    const std::wstring explorer =
        std::wstring(windows_dir, GetWindowsDirectoryW(windows_dir, MAX_PATH)) + L"\\explorer.exe";

    // A folder (here one below the current folder, named as such) is its one argument.
    EXPECT_TRUE(platform::reveal_path("my videos").ok());
    const auto folder = child_command_line(L"explorer.exe");
    ASSERT_TRUE(folder);
    EXPECT_EQ(arguments_of(*folder), (std::vector<std::wstring>{explorer, L"my videos"})) << *folder;
    // A file is selected in its folder: "/select," and the path, whose blanks the quotes keep.
    EXPECT_TRUE(platform::reveal_path(platform::path_text(file)).ok());
    EXPECT_EQ(child_command_line(L"explorer.exe"),
              L"\"" + explorer + L"\" /select,\"" + file.native() + L"\"");
    // Nothing at the path: selected all the same, the path not made absolute.
    EXPECT_TRUE(platform::reveal_path("gone.mp4").ok());
    EXPECT_EQ(child_command_line(L"explorer.exe"), L"\"" + explorer + L"\" /select,\"gone.mp4\"");
    fs::current_path(was);
}

}  // namespace
}  // namespace lumivex
