// A product-mode recording in the real program: the hidden room page of the fake site runs the
// agent script, whose report names the recording's file and its side file; then the main window is
// closed while the recording runs, which stops it cleanly and ends the program with code 0.
#include <gtest/gtest.h>

#include "desktop_helpers.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_stream_server.hpp"

namespace lumivex::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A room page whose own script asks the site for the product it presents.
constexpr const char* kFetchingRoomPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="live">直播中</div>
<script>fetch('/webcast/room/promotion/current').then((r) => r.json());</script>
</body></html>)";

// Waits for a file to exist; true when it does.
bool wait_for_file(const fs::path& file, std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return fs::exists(file);
}

TEST(DesktopRecording, ProductModeThroughTheHiddenRoomPageThenACloseDuringTheRecording) {
    TempDir out;
    FakeStreamServer streams(4.0);
    FakeLiveSite site;
    site.set_entry("900001", FakeAnswer::json(live_entry_json("好物推荐", "小店",
                                                              {{"origin", streams.add_flv("p", {600})}})));
    site.set_page("900001", FakeAnswer::html(kFetchingRoomPage));
    site.set_path(
        "/webcast/room/promotion/current",
        FakeAnswer::json(R"({"data":{"top_promotion":{"product_id":"3712345678","title":"保温杯 500ml",)"
                         R"("price":9900}}})"));
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root(), "LUMIVEX_TIME_SCALE=10"});
    app.wait_main_page();

    const json started = start_product_recording(app, "900001", out.path());
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    EXPECT_EQ(started["ok"]["task"]["sub"], "按讲解商品分段");
    const std::string id = started["ok"]["task"]["id"];
    ASSERT_TRUE(app.wait_event("load", "prod_900001_1", site.root() + "900001"));

    // The product the page fetched names a segment, with the side file beside it.
    const std::string stem = "3712345678----保温杯 500ml";
    ASSERT_TRUE(wait_for_file(out / (stem + ".json"), 30s)) << read_text(app.data_dir() / "agent.log");
    const json info = json::parse(read_text(out / (stem + ".json")));
    EXPECT_EQ(info["id"], "3712345678");
    EXPECT_EQ(info["title"], "保温杯 500ml");
    EXPECT_EQ(info["raw"], json::parse(R"({"price":9900,"product_id":"3712345678","title":"保温杯 500ml"})"));
    EXPECT_FALSE(info["capturedAt"].get<std::string>().empty());
    // Recording into the product's file for a few seconds of media.
    const fs::path ts = out / (stem + ".ts");
    for (int i = 0; i < 1000 && !(fs::exists(ts) && fs::file_size(ts) > 100000); ++i)
        std::this_thread::sleep_for(20ms);
    const json task = app.invoke("list_tasks")["ok"][0];
    EXPECT_EQ(task["id"], id);
    EXPECT_EQ(task["status"], "running");
    EXPECT_EQ(task["sub"], "保温杯 500ml");
    EXPECT_EQ(task["output"], (out / (stem + ".mp4")).string());

    // Closing the main window closes the scan window too, stops the recording and ends the
    // program once it has finished its file.
    app.request({{"close", "main"}});
    EXPECT_TRUE(app.wait_event("closed", "main"));
    EXPECT_TRUE(app.wait_event("closed", "prod_900001_1"));
    EXPECT_EQ(app.wait_exit(30s), 0);

    // The segment's file is whole: the MP4 of its remux, which the exit leaves to finish on its
    // own (the TS beside it stays then, as playable).
    for (int i = 0; i < 1500 && !processes_with_arg(out.path().string()).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_GT(probe_duration(out / (stem + ".mp4")), 2.0);
    if (fs::exists(ts)) {
        EXPECT_NEAR(probe_duration(ts), probe_duration(out / (stem + ".mp4")), 0.5);
    }

    const std::string log = read_text(app.data_dir() / "agent.log");
    EXPECT_NE(log.find("window ok: prod_900001_1"), std::string::npos) << log;
    EXPECT_NE(log.find("product id=3712345678 title=保温杯 500ml raw="), std::string::npos) << log;
}

}  // namespace
}  // namespace lumivex::test
