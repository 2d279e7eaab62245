/*
 * Checks that the agent script built into the program matches its source file byte for byte, and
 * that agent_script_for puts a room id into the script's single quoted placeholder. The second
 * test cuts the built-in text around that placeholder and expects each output to be the part
 * before it, one escaped string literal, then the part after it.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "product/agent_script.hpp"

namespace lumivex {
namespace {

// The placeholder with its quotes, so a match lies inside a string literal.
constexpr std::string_view kQuoted = "\"__RID__\"";

TEST(AgentScript, EmbeddedTextIsTheFileByteForByte) {
    std::ifstream in(LUMIVEX_TEST_FIXTURES "/../../src/product/agent_script.js", std::ios::binary);
    ASSERT_TRUE(in) << "agent_script.js not found";
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(agent_script_source(), file);
    // The placeholder stands exactly once, inside a string literal, and nowhere else.
    const std::string_view src = agent_script_source();
    const auto at = src.find(kQuoted);
    ASSERT_NE(at, std::string_view::npos);
    // at + 1 is where __RID__ starts, just past the opening quote; a search from at + 2 finds any
    // second copy.
    EXPECT_EQ(src.find("__RID__", at + 2), std::string_view::npos);
    EXPECT_EQ(src.find("__RID__"), at + 1);
}

TEST(AgentScript, WebIdBecomesOneEscapedStringLiteral) {
    const std::string_view src = agent_script_source();
    const auto at = src.find(kQuoted);
    ASSERT_NE(at, std::string_view::npos);
    const std::string before(src.substr(0, at));
    const std::string after(src.substr(at + kQuoted.size()));

    const struct {
        std::string rid;
        std::string literal;
        std::string decoded;  // what the page's script engine reads back
    } cases[] = {
        {"7318296342189919011", "\"7318296342189919011\"", "7318296342189919011"},
        {"", "\"\"", ""},
        {"a\";alert(1);//", "\"a\\\";alert(1);//\"", "a\";alert(1);//"},
        {"x\\\";fetch('//e')//", "\"x\\\\\\\";fetch('//e')//\"", "x\\\";fetch('//e')//"},
        {"1\n2\r3\x01", "\"1\\n2\\r3\\u0001\"", "1\n2\r3\x01"},
        {"\xE2\x80\xA8\xE2\x80\xA9直播", "\"\\u2028\\u2029\\u76f4\\u64ad\"", "\xE2\x80\xA8\xE2\x80\xA9直播"},
        {"\xFF"
         "1",
         "\"\\ufffd1\"",
         "\xEF\xBF\xBD"
         "1"},                                                  // a broken byte cannot reach the page
        {"\"__RID__\"", "\"\\\"__RID__\\\"\"", "\"__RID__\""},  // replaced once, not again
    };
    for (const auto& c : cases) {
        const std::string out = agent_script_for(c.rid);
        EXPECT_EQ(out, before + c.literal + after) << c.rid;
        // Parsing the literal as JSON must give the decoded text, so escaping loses nothing.
        EXPECT_EQ(nlohmann::json::parse(c.literal).get<std::string>(), c.decoded) << c.rid;
        // Every byte must be printable ASCII, so control bytes, U+2028 and Chinese text all travel
        // escaped.
        for (unsigned char ch : c.literal) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << c.rid;
    }
}

}  // namespace
}  // namespace lumivex
