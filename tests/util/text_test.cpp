#include <gtest/gtest.h>

#include "util/text.hpp"

namespace lumivex {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\xE3\x80\x80"
         "x"
         "\xE3\x80\x80",
         "x"},  // ideographic space
        {"\xC2\xA0\t\r\n"
         "x",
         "x"},  // no-break space, ASCII controls
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // zero-width space is not white space
        {"   ", ""},
        {"\xFF ", "\xFF"},  // a broken byte stops the trim
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Utf8, ValidityCountAndRepair) {
    EXPECT_TRUE(is_valid_utf8("直播 \xEF\xBF\xBD"));
    EXPECT_FALSE(is_valid_utf8("a\xC0\xAF"));     // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));      // cut off
    EXPECT_EQ(char_count("直播间"), 3u);
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(LowerForAsciiMatch, FoldsEveryCharacterThatLowersToAscii) {
    EXPECT_EQ(lower_for_ascii_match("SID_TT=Ab"), "sid_tt=ab");
    EXPECT_EQ(lower_for_ascii_match("TO\xE2\x84\xAA"
                                    "EN"),
              "token");  // Kelvin sign
    EXPECT_EQ(lower_for_ascii_match("Ä直"), "Ä直");
}

TEST(ReplaceAll, OnePassFromTheLeft) {
    EXPECT_EQ(replace_all(";;;", ";;", ";"), ";;");
    EXPECT_EQ(replace_all("a\nb", "\n", "; "), "a; b");
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace lumivex
