// What the Windows layer gets from the system: the manifest's settings, long paths, error texts
// with their inserts, expanded registry values, and a replace that waits out a held target.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/registry.hpp"
#include "platform/windows/wide_text.hpp"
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

}  // namespace
}  // namespace lumivex
