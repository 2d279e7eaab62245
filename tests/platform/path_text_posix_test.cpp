#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "util/text.hpp"

namespace lumivex {
namespace {

// A name is any bytes here; its text must be valid UTF-8 (it travels as JSON) and name it again.
TEST(PathText, EveryNameHasATextThatNamesItExactly) {
    struct Case {
        const char* bytes;
        const char* text;  // null: not given as is
    };
    const Case cases[] = {
        {"/videos/live.ts", "/videos/live.ts"},
        {"/录像/直播 1.ts", "/录像/直播 1.ts"},
        {"/rec/\xEF\xBF\xBD.ts", "/rec/\xEF\xBF\xBD.ts"},  // a real U+FFFD is a name like any other
        {"/rec/\xC4\xE3\xBA\xC3/a.ts", nullptr},           // GBK, as a disk from another system gives it
        {"/rec/a\xFF", nullptr},
        {"/rec/\xE7\x9B", nullptr},                  // a character cut short
        {"/rec/\xEE\xBE\x80\xEE\xBF\xBF", nullptr},  // the code points that stand for bytes
        {"/rec/\xED\xA0\x80", nullptr},              // a surrogate written as UTF-8
    };
    for (const Case& c : cases) {
        const std::filesystem::path p(c.bytes);
        const std::string text = platform::path_text(p);
        EXPECT_TRUE(is_valid_utf8(text)) << c.bytes;
        EXPECT_EQ(platform::path_from_utf8(text).native(), p.native()) << text;
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
    }
    // Distinct names keep distinct texts.
    EXPECT_NE(platform::path_text("/rec/\xC4"), platform::path_text("/rec/\xC5"));
}

}  // namespace
}  // namespace lumivex
