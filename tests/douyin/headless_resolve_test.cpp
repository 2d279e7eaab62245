#include <gtest/gtest.h>

#include "support/fake_live_site.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

using nlohmann::json;

TEST(HeadlessResolveRoom, AnswersForEveryInputFormAgainstTheSiteOfTheEnvironment) {
    test::FakeLiveSite site;
    site.set_entry("123456", test::FakeAnswer::json(test::live_entry_json(
                                 "标题", "主播", {{"hd", "http://pull.example/h.flv"}})));
    site.set_path("/s/xyz", test::FakeAnswer::redirect(site.url("/123456")));
    test::TempDir home;
    test::HeadlessDriver app({test::data_home_entry(home.path()), "LUMIVEX_SITE_ROOT=" + site.root()});

    for (const std::string& input :
         std::vector<std::string>{"123456", site.url("/123456"), site.url("/s/xyz"), "web_rid=123456"}) {
        const json a = app.call("resolve_room", {{"input", input}});
        ASSERT_TRUE(a.contains("ok")) << input << ": " << a.dump();
        EXPECT_EQ(a["ok"]["webRid"], "123456") << input;
        EXPECT_EQ(a["ok"]["qualities"][0]["url"], "http://pull.example/h.flv") << input;
    }
    EXPECT_EQ(app.call("resolve_room", {{"input", "1234"}})["err"],
              "没能识别出直播间号，请使用 " + site.root() + "123456789 这样的链接");
    EXPECT_EQ(
        app.call("resolve_room", json::object())["err"],
        "invalid args `input` for command `resolve_room`: command resolve_room missing required key input");
    EXPECT_EQ(app.finish(), 0);
    EXPECT_EQ(site.requests_to("/").size(), 1u);  // the guest cookie is kept for the process
}

}  // namespace
}  // namespace lumivex
