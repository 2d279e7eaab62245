#include <gtest/gtest.h>

#include "douyin/page_scrape.hpp"
#include "support/fake_site_fixture.hpp"

namespace lumivex {
namespace {

std::vector<std::string> urls(const std::vector<StreamQuality>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.url);
    return out;
}

TEST(PageStreamList, QualityAndKindAreGuessedFromTheAddress) {
    const struct {
        std::string address, key, label, kind;
    } cases[] = {
        {"https://pull.example/stage/stream-1_or4.flv", "origin", "原画", "flv"},
        {"https://pull.example/stage/stream_uhd.flv", "origin", "原画", "flv"},
        {"https://pull.example/stage/ORIGIN/stream.m3u8", "origin", "原画", "hls"},
        {"https://pull.example/stage/stream_hd_sd.flv", "hd", "高清", "flv"},
        {"https://pull.example/stage/streamHD1.flv", "hd", "高清", "flv"},
        {"https://pull.example/stage/stream_sd.flv", "sd", "标清", "flv"},
        {"https://pull.example/stage/streamSD1.flv", "sd", "标清", "flv"},
        {"https://pull.example/stage/stream_ld.flv", "smooth", "流畅", "flv"},
        {"https://pull.example/stage/stream-sd2.m3u8", "smooth", "流畅", "hls"},
        {"https://pull.example/stage/stream.flv", "auto", "自动", "flv"},
        {"http://pull.example/stage/stream.flv?fmt=.m3u8&k=1", "auto", "自动", "hls"},
    };
    for (const auto& c : cases) {
        const auto list = page_stream_list("<script>var s = \"" + c.address + "\";</script>");
        ASSERT_EQ(list.size(), 1u) << c.address;
        EXPECT_EQ(list[0], (StreamQuality{c.key, c.label, c.kind, c.address}));
    }
}

TEST(PageStreamList, EscapesAreUndoneAndAddressesEndAtQuotesBlanksAndBackslashes) {
    const std::string page = R"({"a":"https:\u002F\u002Fpull.example\u002Flive\u002Fa_or.flv?k=1\u0026t=2"})"
                             R"( plain https://pull.example/live/a_or.flv?k=1&t=2 again)"
                             R"( "https:\/\/pull.example\/live\/b.m3u8?x=1")"
                             R"( 'https://pull.example/c_hd.flv\u002fextra')"
                             "\xE3\x80\x80https://pull.example/d_sd.flv\xE3\x80\x80tail"
                             R"( https://pull.example/no-stream-here.html http:// https://.flv)";
    EXPECT_EQ(urls(page_stream_list(page)),
              (std::vector<std::string>{"https://pull.example/live/a_or.flv?k=1&t=2",
                                        "https://pull.example/live/b.m3u8?x=1",
                                        "https://pull.example/c_hd.flv", "https://pull.example/d_sd.flv"}));
}

TEST(PageStreamList, AtMostEightInPageOrderAndBrokenTextIsSafe) {
    std::string page;
    for (int i = 0; i < 20; ++i) {
        page += " \"https://pull.example/s" + std::to_string(i) + ".flv\"";
        if (i == 0) page += " https://pull.example/s0.flv";  // a repeat takes no place
    }
    const auto list = page_stream_list(page);
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front().url, "https://pull.example/s0.flv");
    EXPECT_EQ(list.back().url, "https://pull.example/s7.flv");

    EXPECT_EQ(
        urls(page_stream_list("\xFF https://a.example/z.flv \xC3\x28 https://b.example/\xFE.flv \xE2\x82")),
        std::vector<std::string>{"https://a.example/z.flv"});
    EXPECT_TRUE(page_stream_list("").empty());
}

class ScrapePage : public test::FakeSiteFixture {};

TEST_F(ScrapePage, FetchesTheRoomPageWithRefererAndCookieWhateverItsStatus) {
    set_cookie("sessionid=abc");
    site_.set_page("123456", test::FakeAnswer::html(R"(<x src="https://pull.example/r_or.flv">)", 403));
    const auto list = scrape_page_streams(state(), "123456");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, "origin");

    const auto page = site_.requests_to("/123456");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(test::header_of(page[0], "Referer"), site_.root());
    EXPECT_EQ(test::header_of(page[0], "Cookie"),
              "sessionid=abc; ttwid=" + std::string(test::FakeLiveSite::kDefaultTtwid));
    EXPECT_EQ(test::header_of(page[0], "User-Agent"), std::string(kDefaultUserAgent));
    EXPECT_NE(test::header_of(page[0], "Accept"), "application/json, text/plain, */*");

    // An empty page, and a site that cannot be reached, give nothing.
    site_.set_page("222222", test::FakeAnswer::html(""));
    EXPECT_TRUE(scrape_page_streams(state(), "222222").empty());
    test::ScopedEnv closed("LUMIVEX_SITE_ROOT", "http://127.0.0.1:1/");
    EXPECT_TRUE(scrape_page_streams(state(), "123456").empty());
}

}  // namespace
}  // namespace lumivex
