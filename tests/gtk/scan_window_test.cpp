// The hidden product-scan window in the real program: an off-screen web view on the room page of
// the fake live site, with the agent script as its main-frame initialisation script. Its page runs
// as a shown one would, and its product reaches the program through both report channels.
#include <gtest/gtest.h>

#include "desktop_helpers.hpp"
#include "product/agent_script.hpp"
#include "support/fake_live_site.hpp"

namespace lumivex::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTickingRoomPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="live">直播中</div>
<script>
  window.ticks = 0;
  setInterval(() => window.ticks++, 50);
  fetch('/webcast/room/promotion/current').then((r) => r.json()).then((j) => { window.fetched = !!j; });
</script></body></html>)";

TEST(DesktopScanWindow, TheHiddenRoomPageRunsTheAgentScriptAndReportsItsProduct) {
    FakeLiveSite site;
    site.set_page("7654321", FakeAnswer::html(kTickingRoomPage));
    site.set_path(
        "/webcast/room/promotion/current",
        FakeAnswer::json(R"({"data":{"top_promotion":{"product_id":"3712345678","title":"保温杯 500ml"}}})"));
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root()});
    app.wait_main_page();

    const std::string label = "prod_7654321";
    const nlohmann::json built = app.request({{"build",
                                               {{"label", label},
                                                {"room", "7654321"},
                                                {"url", site.root() + "7654321"},
                                                {"title", "商品识别（后台）"},
                                                {"width", 420},
                                                {"height", 780},
                                                {"visible", false},
                                                {"init_script", agent_script_for("7654321")}}}});
    ASSERT_TRUE(built.contains("ok")) << built.dump();
    ASSERT_TRUE(app.wait_event("load", label, site.root()));
    const nlohmann::json info = app.request({{"info", label}})["ok"];
    EXPECT_TRUE(info["offscreen"]);
    EXPECT_FALSE(info["visible"]);
    EXPECT_EQ(info["width"], 420);
    EXPECT_EQ(info["height"], 780);

    // Timers run at their pace, not at the one or so a second of a throttled hidden page.
    const nlohmann::json paced = app.eval(
        "await new Promise((done) => setTimeout(done, 2000));"
        "return {ticks: window.ticks, fetched: window.fetched === true, agent: window.__dyAgent === true};",
        label);
    EXPECT_GE(paced["ticks"].get<int>(), 15) << paced.dump();
    EXPECT_TRUE(paced["fetched"]);
    EXPECT_TRUE(paced["agent"]);

    // One pass of the scan, as product_scan_loop runs it.
    app.eval("window.__dyScan && window.__dyScan(); return null;", label);
    std::string uri;
    for (int i = 0; i < 100 && uri.find("#dy=") == std::string::npos; ++i) {
        uri = app.request({{"info", label}})["ok"]["uri"];
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(uri.find("#dy="), std::string::npos) << uri;
    EXPECT_NE(uri.find("3712345678"), std::string::npos) << uri;
    const char* const counted = "ipc product id=3712345678 title=保温杯 500ml raw=";
    const std::string log = read_text_holding(app.data_dir() / "agent.log", {counted});
    EXPECT_NE(log.find(counted), std::string::npos) << log;

    // The main window's close closes it too.
    app.request({{"close", "main"}});
    EXPECT_TRUE(app.wait_event("closed", label));
    EXPECT_EQ(app.wait_exit(10s), 0);
}

}  // namespace
}  // namespace lumivex::test
