#include <gtest/gtest.h>

#include "douyin/room_id.hpp"
#include "support/fake_site_fixture.hpp"
#include "support/test_http_server.hpp"

namespace lumivex {
namespace {

TEST(LiveSite, EverythingDerivesFromTheRoot) {
    const struct {
        std::string root, want_root, host, domain;
    } cases[] = {
        {"https://live.douyin.com/", "https://live.douyin.com/", "live.douyin.com", "douyin.com"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "127.0.0.1:8080", "0.0.1:8080"},
        {"https://mirror.example.org/live/", "https://mirror.example.org/live/", "mirror.example.org",
         "example.org"},
        {"http://localhost:9/", "http://localhost:9/", "localhost:9", "localhost:9"},
        // Not an http(s) address with a host: the default site.
        {"ftp://live.example/", "https://live.douyin.com/", "live.douyin.com", "douyin.com"},
        {"https:///x", "https://live.douyin.com/", "live.douyin.com", "douyin.com"},
        {"live.example", "https://live.douyin.com/", "live.douyin.com", "douyin.com"},
    };
    for (const auto& c : cases) {
        const LiveSite site = site_from_root(c.root);
        EXPECT_EQ(site.root, c.want_root) << c.root;
        EXPECT_EQ(site.host, c.host) << c.root;
        EXPECT_EQ(site.domain, c.domain) << c.root;
    }
    EXPECT_EQ(site_from_root("http://127.0.0.1:8080").room_page("12345"), "http://127.0.0.1:8080/12345");
    EXPECT_EQ(not_recognised_text(site_from_root(kDefaultSiteRoot)),
              "没能识别出直播间号，请使用 https://live.douyin.com/123456789 这样的链接");

    {
        test::ScopedEnv env("LUMIVEX_SITE_ROOT", "http://127.0.0.1:5/");
        EXPECT_EQ(live_site().root, "http://127.0.0.1:5/");
    }
    test::ScopedEnv empty("LUMIVEX_SITE_ROOT", "");
    EXPECT_EQ(live_site().root, "https://live.douyin.com/");
}

TEST(ParseWebRid, BareNumbersAndTheThreePatterns) {
    const struct {
        std::string text;
        std::optional<std::string> rid;
    } cases[] = {
        {"  123456789  ", "123456789"},
        {"\xE3\x80\x80"
         "12345\t",
         "12345"},
        {"1234", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        // Not a bare number: a sign, inner blanks, full-width digits.
        {"+12345", std::nullopt},
        {"123 45678", std::nullopt},
        {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95", std::nullopt},
        {"https://live.douyin.com/123456", "123456"},
        {"看直播 https://live.douyin.com/123456789?enter_from=web 快来", "123456789"},
        {"https://live.douyin.com/123456789012345678901", "123456789012345678901"},
        {"https://live.douyin.com/1234", std::nullopt},
        {"https://live.douyin.com/live/22222", "22222"},
        {"https://live.douyin.com/root/live/33333", "33333"},
        {"https://live.douyin.com/other/live/33333", std::nullopt},
        // The first pattern before the second, the second before the third.
        {"web_rid=44444 https://live.douyin.com/55555", "55555"},
        {"https://live.douyin.com/live/66666?web_rid=77777", "77777"},
        {"https://www.douyin.com/follow?web_rid=7777777", "7777777"},
        // The host's dots match only dots; the host is matched as written.
        {"https://liveXdouyinXcom/12345", std::nullopt},
        {"https://LIVE.DOUYIN.COM/12345", std::nullopt},
        // Digits of the pattern are Unicode digits.
        {"live.douyin.com/\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95",
         "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95"},
        // Broken UTF-8 around a link does not stop the search.
        {"\xFF\xFE live.douyin.com/12345 \xC3", "12345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_web_rid(c.text, site_from_root(kDefaultSiteRoot)), c.rid) << c.text;
}

TEST(ParseWebRid, ATestRootMatchesWithItsPort) {
    const LiveSite site = site_from_root("http://127.0.0.1:4321/");
    EXPECT_EQ(parse_web_rid("http://127.0.0.1:4321/98765", site), "98765");
    EXPECT_EQ(parse_web_rid("http://127.0.0.1:4321/live/98765", site), "98765");
    EXPECT_EQ(parse_web_rid("http://127.0.0.1:43210/98765", site), std::nullopt);
    EXPECT_EQ(parse_web_rid("http://127x0x0x1:4321/98765", site), std::nullopt);
    EXPECT_EQ(parse_web_rid("https://live.douyin.com/98765", site), std::nullopt);
}

class ResolveRoomId : public test::FakeSiteFixture {
protected:
    Result<std::string> resolve(const std::string& input) { return resolve_room_id(state(), input); }
};

TEST_F(ResolveRoomId, TextThatNamesARoomOrCannotNeedsNoRequest) {
    EXPECT_EQ(resolve("  123456789  ").value(), "123456789");
    EXPECT_EQ(resolve(site_.url("/live/22222")).value(), "22222");
    EXPECT_EQ(resolve(" \t").error(), "请输入直播间链接或房间号");
    const auto few = resolve("1234");
    ASSERT_FALSE(few.ok());
    EXPECT_EQ(few.error(), "没能识别出直播间号，请使用 " + site_.root() + "123456789 这样的链接");
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(ResolveRoomId, ShortLinksAreFetchedWithoutTheCookieFinalAddressFirst) {
    set_cookie("sessionid=secret");
    {
        std::lock_guard lock(state().config_mu);
        state().config.userAgent = "TestAgent/1.0";
    }
    // The final address names one room, its body another: the address wins.
    site_.set_path("/s/redirecting", test::FakeAnswer::redirect(site_.url("/live/22222?from=share")));
    site_.set_path("/live/22222", test::FakeAnswer::html(R"(<a href="?web_rid=33333">)"));
    // A body sent in pieces that split the room number.
    site_.set_handler("/s/body", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_chunked_content_provider("text/html", [](std::size_t, httplib::DataSink& sink) {
            sink.write(R"({"web_rid=44)", 12);
            sink.write(R"(444"})", 5);
            sink.done();
            return true;
        });
    });
    site_.set_path("/s/nothing", test::FakeAnswer::html("<html>no room here</html>"));

    EXPECT_EQ(resolve(site_.url("/s/redirecting")).value(), "22222");
    EXPECT_EQ(resolve(site_.url("/s/body")).value(), "44444");
    EXPECT_EQ(resolve(site_.url("/s/nothing")).error(), not_recognised_text(live_site()));

    const auto requests = site_.requests();
    ASSERT_EQ(requests.size(), 4u);  // the redirect and its target, then one request each
    for (const auto& r : requests) {
        EXPECT_EQ(r.headers.count("Cookie"), 0u) << r.path;
        EXPECT_EQ(test::header_of(r, "User-Agent"), "TestAgent/1.0") << r.path;
        EXPECT_EQ(r.headers.count("Referer"), 0u) << r.path;
    }
}

TEST_F(ResolveRoomId, LinksOffTheSiteAndLinksWithoutAScheme) {
    // Any http address is fetched; it counts only through what it gives back.
    test::TestHttpServer other([](httplib::Server& s) {
        s.Get("/share", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("room: web_rid=55555", "text/plain");
        });
    });
    EXPECT_EQ(resolve(other.url("/share")).value(), "55555");
    EXPECT_EQ(resolve(other.url("/missing")).error(), not_recognised_text(live_site()));

    // On the site's domain without a scheme: fetched over https, which this plain server cannot
    // speak; a failed request gives the not-recognised message, not the client's text.
    const std::string bare = site_.root().substr(std::string("http://").size()) + "s/abc";
    EXPECT_EQ(resolve(bare).error(), not_recognised_text(live_site()));
    EXPECT_TRUE(site_.requests_to("/s/abc").empty());
}

}  // namespace
}  // namespace lumivex
