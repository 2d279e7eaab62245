#include <gtest/gtest.h>

#include "douyin/room_entry.hpp"
#include "support/fake_site_fixture.hpp"

namespace lumivex {
namespace {

using nlohmann::json;
using test::ended_entry_json;
using test::FakeAnswer;
using test::live_entry_json;

constexpr std::string_view kGuest = test::FakeLiveSite::kDefaultTtwid;

class ResolveRoom : public test::FakeSiteFixture {
protected:
    CommandAnswer resolve(const std::string& input) { return call("resolve_room", {{"input", input}}); }
    json room(const std::string& input) { return ok("resolve_room", {{"input", input}}); }
    std::string error(const std::string& input) {
        const CommandAnswer a = resolve(input);
        EXPECT_FALSE(a.ok) << a.value;
        return a.value;
    }
};

TEST_F(ResolveRoom, ABareNumberAsksTheRoomEntryApiOnly) {
    set_cookie("Cookie: sessionid=abc;;");
    site_.set_entry("123456", FakeAnswer::json(live_entry_json("今晚上新", "小店",
                                                               {{"origin", "http://pull.example/o.flv"}})));

    const CommandAnswer answer = resolve(" 123456 ");
    ASSERT_TRUE(answer.ok) << answer.value;
    // The whole result keeps the record's declaration order.
    EXPECT_TRUE(
        answer.value.starts_with(R"({"webRid":"123456","roomId":"7000000000000000001","isLive":true,)"))
        << answer.value;
    const json r = json::parse(answer.value);
    EXPECT_EQ(r["statusText"], "直播中");
    EXPECT_EQ(r["title"], "今晚上新");
    EXPECT_EQ(r["nickname"], "小店");
    EXPECT_EQ(r["userCount"], "1万");
    EXPECT_EQ(r["hasStream"], true);
    EXPECT_EQ(
        r["qualities"],
        json::parse(R"([{"key":"origin","label":"原画","kind":"flv","url":"http://pull.example/o.flv"}])"));

    const auto requests = site_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/");
    EXPECT_EQ(test::header_of(requests[0], "Cookie"), "sessionid=abc");
    const auto& entry = requests[1];
    EXPECT_EQ(entry.path, test::FakeLiveSite::kEntryPath);
    EXPECT_EQ(entry.query,
              "aid=6383&app_name=douyin_web&live_id=1&device_platform=web&language=zh-CN&enter_from=web_live"
              "&cookie_enabled=true&screen_width=1920&screen_height=1080&browser_language=zh-CN"
              "&browser_platform=Win32&browser_name=Mozilla&browser_version=5.0%20(Windows)&web_rid=123456");
    EXPECT_EQ(test::header_of(entry, "User-Agent"), std::string(kDefaultUserAgent));
    EXPECT_EQ(test::header_of(entry, "Referer"), site_.root() + "123456");
    EXPECT_EQ(test::header_of(entry, "Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(test::header_of(entry, "Cookie"), "sessionid=abc; ttwid=" + std::string(kGuest));

    // The server keeps no order of headers; the request as built does.
    const HttpRequest built = room_entry_request(live_site(), "UA", "123456", "c=1");
    EXPECT_EQ(built.headers, (HttpHeaders{{"User-Agent", "UA"},
                                          {"Referer", site_.root() + "123456"},
                                          {"Accept", "application/json, text/plain, */*"},
                                          {"Cookie", "c=1"}}));
    EXPECT_EQ(room_entry_request(live_site(), "UA", "123456", "").headers.size(), 3u);
}

TEST_F(ResolveRoom, AShortLinkThenTheRoomAndRoomsThatAreNotLive) {
    site_.set_path("/s/Ab3", FakeAnswer::redirect(site_.url("/live/7654321?from=share")));
    site_.set_entry("7654321", FakeAnswer::json(ended_entry_json("昨晚", "旅行")));
    const json r = room(site_.url("/s/Ab3"));
    EXPECT_EQ(r["webRid"], "7654321");
    EXPECT_EQ(r["isLive"], false);
    EXPECT_EQ(r["statusText"], "已结束");
    EXPECT_EQ(r["qualities"], json::array());
    EXPECT_EQ(r["hasStream"], false);
    EXPECT_EQ(error(" "), "请输入直播间链接或房间号");
}

TEST_F(ResolveRoom, NonJsonAnswersFallBackOnTheRoomPage) {
    // A refusal page with streams on the room page: the page's streams.
    site_.set_room("111111",
                   {FakeAnswer::html("<html>验证码</html>"),
                    FakeAnswer::html(
                        R"("https:\u002F\u002Fpull.example\u002Fx_hd.flv","https://pull.example/y.m3u8")")});
    EXPECT_EQ(room("111111"), json::parse(R"({"webRid":"111111","roomId":"","isLive":true,
        "statusText":"直播中（页面解析）","title":"","nickname":"","avatar":"","cover":"","userCount":"",
        "qualities":[{"key":"hd","label":"高清","kind":"flv","url":"https://pull.example/x_hd.flv"},
                     {"key":"auto","label":"自动","kind":"hls","url":"https://pull.example/y.m3u8"}],
        "hasStream":true,"debug":""})"));

    const struct {
        FakeAnswer entry;
        std::string error;
    } cases[] = {
        {FakeAnswer::html("<html>refused</html>"),
         "接口返回非 JSON（HTTP 200 OK），可能触发风控。可尝试在【设置】里导入浏览器 Cookie 后重试。"},
        {FakeAnswer::html("", 403),
         "接口返回非 JSON（HTTP 403 Forbidden），可能触发风控。可尝试在【设置】里导入浏览器 Cookie 后重试。"},
        {FakeAnswer::json(" \n ", 599),
         "接口返回非 JSON（HTTP 599 <unknown status code>），可能触发风控。可尝试在【设置】里导入浏览器 "
         "Cookie 后重试。"},
    };
    for (const auto& c : cases) {
        site_.set_room("222222", {c.entry, FakeAnswer::html("<html>no streams</html>")});
        EXPECT_EQ(error("222222"), c.error);
    }
    EXPECT_EQ(site_.requests_to("/222222").size(), 3u);
}

TEST_F(ResolveRoom, ALiveRoomWithoutStreamsTriesTheRoomPage) {
    const std::string live = test::fixture_text("room_entry_live_no_streams.json");
    site_.set_room("333333",
                   {FakeAnswer::json(live), FakeAnswer::html(R"(src="https://pull.example/p_or.flv")")});
    const json with_page = room("333333");
    EXPECT_EQ(with_page["statusText"], "直播中");
    EXPECT_EQ(with_page["title"], "只有页面");
    EXPECT_EQ(with_page["hasStream"], true);
    ASSERT_EQ(with_page["qualities"].size(), 1u);
    EXPECT_EQ(with_page["qualities"][0]["key"], "origin");
    EXPECT_EQ(with_page["debug"], live.substr(0, 1200));

    site_.set_page("333333", FakeAnswer::html("<html></html>"));
    const json without = room("333333");
    EXPECT_EQ(without["isLive"], true);
    EXPECT_EQ(without["qualities"], json::array());
    EXPECT_EQ(without["hasStream"], false);

    // A JSON answer of any status is read as usual; no page is asked for a room that is not live.
    site_.set_room("444444", {FakeAnswer::json(ended_entry_json("t", "n"), 403), FakeAnswer::html("")});
    EXPECT_EQ(room("444444")["statusText"], "已结束");
    EXPECT_TRUE(site_.requests_to("/444444").empty());
}

TEST_F(ResolveRoom, BrokenAnswersGiveTheirMessages) {
    std::string deep = R"({"data":)";
    deep.append(100000, '[');
    deep.append(100000, ']');
    deep += "}";
    std::string huge = R"({"data":")";
    huge.append(kMaxSiteBodyBytes, 'x');
    huge += "\"}";
    const struct {
        std::string body;
        std::string error;  // how the error begins; empty: the call succeeds and the room is not live
    } cases[] = {
        {"{not json",
         "解析 JSON 失败: parse error at line 1, column 3: syntax error while parsing object key"},
        {R"({"a":1} {"b":2})",
         "解析 JSON 失败: parse error at line 1, column 9: syntax error while parsing value"},
        {deep, ""},
        {"{\"data\":{\"prompts\":\"\xFF\xFE\"}}", ""},
        {huge, "读取响应失败: response body larger than 33554432 bytes"},
    };
    for (const auto& c : cases) {
        site_.set_entry("555555", FakeAnswer::json(c.body));
        const CommandAnswer a = resolve("555555");
        if (c.error.empty()) {
            ASSERT_TRUE(a.ok) << a.value;
            EXPECT_EQ(json::parse(a.value)["isLive"], false);
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_TRUE(a.value.starts_with(c.error)) << a.value;
        }
    }
    // Invalid UTF-8 in an answer is read as text with replacement characters.
    site_.set_entry("555555", FakeAnswer::json("{\"data\":{\"prompts\":\"\xFF ok\"}}"));
    EXPECT_EQ(room("555555")["statusText"], "\xEF\xBF\xBD ok");
}

TEST_F(ResolveRoom, FailedRequestsAreNetworkErrorsAndUnsendableHeadersNeverLeave) {
    {
        std::lock_guard lock(state().config_mu);
        state().config.userAgent = "Agent\r\nX-Injected: 1";
    }
    EXPECT_EQ(error("123456"), "网络请求失败: invalid HTTP header value for User-Agent");
    EXPECT_TRUE(site_.requests().empty());

    {
        std::lock_guard lock(state().config_mu);
        state().config.userAgent = std::string(kDefaultUserAgent);
    }
    set_cookie("a=1\x01");
    EXPECT_EQ(error("123456"), "网络请求失败: invalid HTTP header value for Cookie");
    EXPECT_EQ(site_.requests_to(test::FakeLiveSite::kEntryPath).size(), 0u);

    test::ScopedEnv closed("LUMIVEX_SITE_ROOT", "http://127.0.0.1:1/");
    EXPECT_TRUE(error("123456").starts_with("网络请求失败: ")) << error("123456");
}

TEST_F(ResolveRoom, TheGuestCookieIsFetchedOnceAndAgainAfterACookieIsSaved) {
    site_.set_entry("123456", FakeAnswer::json(ended_entry_json("t", "n")));
    // The first usable value wins: an empty one is passed over.
    site_.set_home_cookies(
        {"ttwid=; Path=/", "other=1", "ttwid=first-guest; Path=/", "ttwid=second; Path=/"});
    room("123456");
    room("123456");
    EXPECT_EQ(site_.requests_to("/").size(), 1u);

    site_.set_home_cookies({"ttwid=fresh-guest"});
    ASSERT_TRUE(call("save_cookie", {{"cookie", "sessionid=new"}}).ok);
    room("123456");
    EXPECT_EQ(site_.requests_to("/").size(), 2u);
    const auto entries = site_.requests_to(test::FakeLiveSite::kEntryPath);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(test::header_of(entries[0], "Cookie"), "ttwid=first-guest");
    EXPECT_EQ(test::header_of(entries[2], "Cookie"), "sessionid=new; ttwid=fresh-guest");

    // A home page without a guest cookie leaves nothing cached: the next request asks again,
    // and the room-entry request goes out without a Cookie header.
    site_.set_home_cookies({});
    reset_ttwid(state());
    room("123456");
    ASSERT_TRUE(call("clear_cookie").ok);
    room("123456");
    EXPECT_EQ(site_.requests_to("/").size(), 4u);
    EXPECT_EQ(site_.requests_to(test::FakeLiveSite::kEntryPath).back().headers.count("Cookie"), 0u);
}

TEST(TtwidFromSetCookies, TakesTheFirstUsableValue) {
    const struct {
        std::vector<std::string> values;
        std::string ttwid;
    } cases[] = {
        {{"ttwid=; Path=/", "ttwid=abc; Path=/"}, "abc"},
        {{"sid=1", "ttwid= spaced ;x", "ttwid=later"}, "spaced"},
        {{"ttwid=\t tab\t"}, "tab"},
        {{"ttwid=\xE4\xBD\xA0", "ttwid=ascii"}, "ascii"},
        {{"ttwid=a\x01", "ttwid=b\x7F"}, ""},
        {{"TTWID=a", "ttwid", "", " ttwid=a"}, ""},
        {{"ttwid=1"}, "1"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ttwid_from_set_cookies(c.values), c.ttwid) << ::testing::PrintToString(c.values);
}

TEST_F(ResolveRoom, TheAccountCookieStaysWithTheSiteAcrossARedirect) {
    test::TestHttpServer elsewhere([](httplib::Server& s) {
        s.Get("/enter", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(ended_entry_json("moved", "n"), "application/json");
        });
    });
    set_cookie("sessionid=secret");
    // "localhost" is another host than 127.0.0.1, though the same machine.
    site_.set_entry("123456",
                    FakeAnswer::redirect("http://localhost:" + std::to_string(elsewhere.port()) + "/enter"));
    EXPECT_EQ(room("123456")["title"], "moved");

    const auto entry = site_.requests_to(test::FakeLiveSite::kEntryPath);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(test::header_of(entry[0], "Cookie"), "sessionid=secret; ttwid=" + std::string(kGuest));
    const auto moved = elsewhere.requests();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].headers.count("Cookie"), 0u);
    EXPECT_EQ(test::header_of(moved[0], "User-Agent"), std::string(kDefaultUserAgent));
}

}  // namespace
}  // namespace lumivex
