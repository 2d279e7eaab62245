#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.hpp"

namespace lumivex {
namespace {

TEST(WideText, PairsMakeOneCharacterAndLoneSurrogatesBecomeReplacements) {
    struct Case {
        std::wstring utf16;
        std::string utf8;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {L"直播 a\xD83D\xDE00", "直播 a\xF0\x9F\x98\x80"},
        {L"\xD83D", replacement},                      // a high one at the end
        {L"\xDE00x", replacement + "x"},               // a low one first
        {L"\xDE00\xD83D", replacement + replacement},  // the two the wrong way round
        {L"\xD83D\xD83D\xDE00", replacement + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::from_wide(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(platform::to_wide("直播\xF0\x9F\x98\x80"), L"直播\xD83D\xDE00");
}

TEST(WideText, AFolderVariableCountsOnlyWhenAbsoluteAndWhole) {
    const wchar_t* name = L"LUMIVEX_TEST_FOLDER";
    struct Case {
        const wchar_t* value;  // null: not set
        bool taken;
    };
    const std::vector<Case> cases = {
        {L"C:\\数据\\x", true},
        {L"D:/x", true},
        {L"\\\\server\\profiles\\AppData", true},  // a redirected folder
        {L"rel\\dir", false},
        {L"C:rel", false},  // relative to that drive's current folder
        {L"\\rel", false},  // on the current drive
        {L"", false},
        {L"C:\\a\xD83D", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableW(name, c.value);
        const auto dir = platform::env_absolute_dir(name);
        EXPECT_EQ(dir.has_value(), c.taken) << platform::from_wide(c.value ? c.value : L"(unset)");
        if (dir) {
            EXPECT_EQ(dir->native(), c.value);
        }
    }
    SetEnvironmentVariableW(name, nullptr);
}

}  // namespace
}  // namespace lumivex
