#include "commands/command_table.hpp"
#include "recorder/record_fixture.hpp"
#include "support/fake_stream_server.hpp"
#include "support/page_fragment.hpp"
#include "support/real_ffmpeg.hpp"

#include <set>

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::json;

using LiveStream = test::LiveStreamFixture;

TEST_F(LiveStream, AStoppedRecordingKeepsAPlayableFileInEveryContainer) {
    std::vector<std::pair<std::string, std::string>> runs;  // container, task id
    for (const char* container : {"mp4", "flv", "ts"}) {
        const std::string url = streams_.add_flv(std::string("stop-") + container);
        runs.emplace_back(container, started({{"streamUrl", url}, {"container", container}}));
    }
    for (const auto& [container, id] : runs) wait_media(id, 4);
    for (const auto& [container, id] : runs) EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    for (const auto& [container, id] : runs) {
        const TaskRecord done = test::wait_for_end(state(), id);
        EXPECT_EQ(done.status, "stopped");
        EXPECT_TRUE(done.message.starts_with("已手动停止 · 共 1 个文件 · 时长 00:00:")) << done.message;
        ASSERT_TRUE(done.output.ends_with("." + container)) << done.output;
        // The whole recording is in the file, index and all.
        EXPECT_NEAR(test::probe_duration(done.output), done.elapsed, 0.6) << container;
        EXPECT_GE(done.elapsed, 4.0);
    }
    EXPECT_FALSE(ffmpeg_left());
}

TEST_F(LiveStream, AnHlsAddressIsRecordedUntilTheStreamGoes) {
    const std::string url = streams_.add_hls("hls-direct");
    streams_.break_after("hls-direct", 4);
    const TaskRecord done = test::wait_for_end(state(), started({{"streamUrl", url}, {"container", "flv"}}));
    EXPECT_EQ(done.status, "done");
    EXPECT_TRUE(done.message.starts_with("直播已结束 · 共 1 个文件")) << done.message;
    EXPECT_GE(done.elapsed, 4.0);
    EXPECT_NEAR(test::probe_duration(done.output), done.elapsed, 0.6);
}

TEST_F(LiveStream, ABrokenStreamGoesOnInTheNextPartAtOnce) {
    // The start, then one check after each drop, which also picks the next part's stream.
    room("610001", "断线", streams_.add_flv("broken"), 2);
    streams_.break_after("broken", 3);
    const TaskRecord done = test::wait_for_end(state(), started({{"input", "610001"}}));
    EXPECT_EQ(done.status, "done");
    EXPECT_TRUE(done.message.starts_with("直播已结束 · 共 2 个文件")) << done.message;
    const auto files = out_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[1].ends_with("_p2.ts")) << files[1];
    for (const auto& f : files) EXPECT_GT(test::probe_duration(out_ / f), 2.0) << f;
    EXPECT_EQ(entry_requests("610001"), 3);
    // A drop after media is no failed attempt: nothing waits before the next part.
    for (const auto& p : shell_->payloads("task:update")) {
        EXPECT_FALSE(json::parse(p)["message"].get<std::string>().starts_with("断流")) << p;
    }
}

// A room with an FLV and an HLS line of one quality, the HLS line asked for: the start records it,
// and so does the fresh pick after a drop, from the room's answer of that moment.
TEST_F(LiveStream, TheKindOfLineAskedForIsRecordedAlsoAfterADrop) {
    const auto lines = [&](const std::string& name) {
        const std::string flv = streams_.add_flv(name + "-flv");
        const std::string hls = streams_.add_hls(name + "-hls");
        streams_.break_after(name + "-hls", 3);
        return test::live_entry_json("标题", "两条线路", {{"FULL_HD1", flv}}, {{"FULL_HD1", hls}});
    };
    site_.set_entry("610011", test::FakeAnswer::json(lines("first")));
    const std::string id = started({{"input", "610011"}, {"quality", "FULL_HD1"}, {"kind", "hls"}});
    // The looks at the room after the drop (is the show over, which line now) get new addresses;
    // the next one finds the show over.
    site_.set_entry("610011", test::FakeAnswer::json(lines("second")));
    site_.go_off_air_after("610011", 2);
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "done");
    EXPECT_TRUE(done.message.starts_with("直播已结束 · 共 2 个文件")) << done.message;
    for (const char* name : {"first", "second"}) {
        EXPECT_GT(streams_.fetch_count(std::string(name) + "-hls"), 0) << name;
        EXPECT_EQ(streams_.fetch_count(std::string(name) + "-flv"), 0) << name;
    }
}

TEST_F(LiveStream, BadStreamsFailOrStopWithoutLeavingFfmpeg) {
    const std::string refused = streams_.add_flv("refused");
    streams_.refuse("refused", 403);
    const std::string garbage = streams_.add_flv("garbage");
    streams_.serve_garbage("garbage");
    const std::string stalled = streams_.add_flv("stalled");
    streams_.stall("stalled");
    for (const auto& url : {refused, garbage}) {
        const TaskRecord done = test::wait_for_end(state(), started({{"streamUrl", url}}));
        EXPECT_EQ(done.status, "failed") << url;
        EXPECT_TRUE(done.message.starts_with("录制失败：")) << done.message;
    }
    // A stream that never sends a byte: the stop still ends ffmpeg at once.
    const std::string id = started({{"streamUrl", stalled}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    const TaskRecord stopped = test::wait_for_end(state(), id);
    EXPECT_EQ(stopped.status, "stopped");
    EXPECT_EQ(stopped.message, "已手动停止");
    EXPECT_FALSE(ffmpeg_left());
}

TEST_F(LiveStream, ADeletedFolderIsMadeAgainAndTheRecordingGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows removes no folder while a file in it is open for writing";
#endif
    const fs::path folder = out_ / "sub";
    configure([&](Config& c) { c.outDir = folder.string(); });
    room("610004", "删除", streams_.add_flv("deleted"));
    const std::string id = started({{"input", "610004"}});
    wait_media(id, 3);
    fs::remove_all(folder);
    // Noticed, and a new file in the folder made again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(fs::exists(folder) && !fs::is_empty(folder)) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> warnings = log_lines("warn");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("录制文件已不在磁盘上，改用新文件继续录制：")) << warnings[0];
    const double before = test::find_record(state(), id)->elapsed;
    wait_media(id, before + 3);
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "stopped");
    EXPECT_TRUE(done.message.starts_with("已手动停止 · 共 1 个文件")) << done.message;
    EXPECT_TRUE(done.output.starts_with(folder.string())) << done.output;
    EXPECT_GT(test::probe_duration(done.output), 2.0);
}

TEST_F(LiveStream, AFileReplacedUnderItsNameIsNoticedAndLeftAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows neither removes nor renames a file another program has open for writing";
#endif
    // Removed and another file written under its name, or another file moved over it: ffmpeg
    // writes into a file no path names any more.
    for (const bool moved_over : {false, true}) {
        SCOPED_TRACE(moved_over ? "moved over" : "removed and written");
        shell_->clear();
        const std::string url = streams_.add_flv(moved_over ? "moved-over" : "rewritten");
        const std::string id = started({{"streamUrl", url}});
        wait_media(id, 3);
        const fs::path file = platform::path_from_utf8(test::find_record(state(), id)->output);
        if (moved_over) {
            test::write_text(out_ / "other", "9 bytes!\n");
            fs::rename(out_ / "other", file);
        } else {
            fs::remove(file);
            test::write_text(file, "9 bytes!\n");
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (log_lines("warn").empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(log_lines("warn"), std::vector<std::string>{"录制文件已不在磁盘上，改用新文件继续录制：" +
                                                              platform::path_text(file)});
        wait_media(id, test::find_record(state(), id)->elapsed + 2);
        EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
        const TaskRecord done = test::wait_for_end(state(), id);
        EXPECT_EQ(done.status, "stopped");
        EXPECT_TRUE(done.message.starts_with("已手动停止 · 共 1 个文件")) << done.message;
        EXPECT_NE(platform::path_from_utf8(done.output), file);
        EXPECT_GT(test::probe_duration(done.output), 1.5);
        // The file put there is not the recording's: neither listed nor removed.
        EXPECT_EQ(test::read_text(file), "9 bytes!\n");
        fs::remove(file);
        fs::remove(done.output);
    }
}

TEST_F(LiveStream, AStreamThatTurnsToGarbageIsEndedAndRecordedAnew) {
    // Bytes that are no media hold ffmpeg in its search for the next packet for good: no read
    // time-out ends it, no progress comes.
    room("610006", "乱码", streams_.add_flv("garbage-later"));
    streams_.garble_after("garbage-later", 3);
    const std::string id = started({{"input", "610006"}});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log_lines("warn").empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> warnings = log_lines("warn");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("直播流 30 秒没有新数据，改用新文件继续录制：")) << warnings[0];
    // The next segment is on its way; its own stretch of media comes before the garbage does.
    const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out_files().size() < 2 && std::chrono::steady_clock::now() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "stopped");
    const auto files = out_files();
    ASSERT_GE(files.size(), 1u);
    EXPECT_GT(test::probe_duration(out_ / files[0]), 2.5) << files[0];
    EXPECT_FALSE(ffmpeg_left());
}

TEST_F(LiveStream, TwoRecordingsOfOneRoomStartedTogetherWriteTwoFiles) {
    const std::string url = serve("twice.flv", test::flv_file(4));
    room("610005", "两次", url);
    site_.go_off_air_after("610005", 2);  // live for the two starts
    std::string ids[2];
    (void)table();  // built here: the fixture makes it on first use, from one thread only
    std::thread other([&] { ids[1] = started({{"input", "610005"}}); });
    ids[0] = started({{"input", "610005"}});
    other.join();
    std::set<std::string> outputs;
    for (const auto& id : ids) {
        const TaskRecord done = test::wait_for_end(state(), id);
        EXPECT_EQ(done.status, "done") << done.message;
        EXPECT_NEAR(test::probe_duration(done.output), 4.0, 0.3) << done.output;
        outputs.insert(done.output);
    }
    EXPECT_EQ(outputs.size(), 2u);
    EXPECT_EQ(out_files().size(), 2u);
}

// Product mode with the test shell playing the room page: it shows the product of the test in
// its address fragment, or reports it through report_product as the hidden page may.
class LiveProducts : public LiveStream {
protected:
    void SetUp() override {
        LiveStream::SetUp();
        configure([](Config& c) { c.cookie = "sessionid=x"; });
        shell_->on_eval([this](const std::string& label, const std::string&) {
            std::string fragment, payload;
            {
                std::lock_guard lock(mu_);
                fragment = fragment_;
                payload = payload_;
            }
            const std::string room = shell_->spec(label).value_or(WindowSpec{}).role.room;
            shell_->set_window_url(label, site_.root() + room + fragment);
            if (!payload.empty()) report(label, room, payload);
        });
    }
    void TearDown() override {
        shell_->on_eval(nullptr);
        LiveStream::TearDown();
    }
    // report_product as the room's page in the scan window `label` calls it.
    void report(const std::string& label, const std::string& room, const std::string& payload) {
        CommandCall c;
        c.name = "report_product";
        c.args = std::make_shared<JsonDoc>(*parse_json_doc(json{{"payload", payload}}.dump()));
        c.caller = Caller::product_scan(room, label);
        c.answer = [](CommandAnswer) {};
        table().invoke(std::move(c));
    }
    void page(std::string fragment, std::string payload) {
        std::lock_guard lock(mu_);
        fragment_ = std::move(fragment);
        payload_ = std::move(payload);
    }
    std::mutex mu_;
    std::string fragment_, payload_;
};

TEST_F(LiveProducts, AProductChangeCutsTheRecordingIntoFilesPerProduct) {
    room("620001", "带货", streams_.add_flv("products"));
    // Product A through the address fragment (and through the command before the start, so
    // that the first segment is named after it).
    page(test::dy_fragment("1111111", "保温杯", R"({"price":99})"), "");
    report(
        "prod_620001", "620001",
        json{{"rid", "620001"}, {"id", "1111111"}, {"title", "保温杯"}, {"raw", R"({"price":99})"}}.dump());
    const std::string id = started({{"input", "620001"}, {"splitByProduct", true}});
    const std::string label = shell_->built_windows().back().label;
    wait_sub(id, "保温杯");
    // Until the scan has read the fragment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (test::read_text(agent_log_path()).find("product id=1111111 title=保温杯 raw=12B") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    wait_media(id, 3);
    // Product B through the command only; the page drops its fragment.
    page("", json{{"rid", "620001"}, {"id", "2222222"}, {"title", "雨伞"}, {"raw", ""}}.dump());
    wait_sub(id, "雨伞");
    const double before = test::find_record(state(), id)->elapsed;
    wait_media(id, before + 2);
    site_.go_off_air_after("620001", 0);
    streams_.break_after("products", 0);
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "done");
    EXPECT_TRUE(done.message.starts_with("直播已结束 · 共 2 个文件")) << done.message;
    EXPECT_EQ(out_files(), (std::vector<std::string>{"1111111----保温杯.json", "1111111----保温杯.ts",
                                                     "2222222----雨伞.json", "2222222----雨伞.ts"}));
    EXPECT_GT(test::probe_duration(out_ / "1111111----保温杯.ts"), 2.5);
    EXPECT_GT(test::probe_duration(out_ / "2222222----雨伞.ts"), 1.5);
    EXPECT_EQ(json::parse(test::read_text(out_ / "1111111----保温杯.json"))["raw"], (json{{"price", 99}}));
    // The product change cut the segment: no reconnect.
    for (const auto& p : shell_->payloads("task:update")) {
        EXPECT_FALSE(json::parse(p)["message"].get<std::string>().starts_with("断流")) << p;
    }
    runtime_.join_all();
    EXPECT_FALSE(shell_->has_window(label));
    const std::string log = test::read_text(agent_log_path());
    EXPECT_NE(log.find("product id=1111111 title=保温杯 raw=12B"), std::string::npos);
    EXPECT_NE(log.find("ipc product id=2222222 title=雨伞"), std::string::npos);
}

TEST_F(LiveProducts, TwoRecordingsOfOneRoomEachKeepTheirScan) {
    room("620002", "双录", streams_.add_flv("two-scans"));
    page(test::dy_fragment("3333333", "水杯", ""), "");
    const std::string first = started({{"input", "620002"}, {"splitByProduct", true}});
    const std::string second = started({{"input", "620002"}, {"splitByProduct", true}});
    for (const auto& id : {first, second}) wait_sub(id, "水杯");
    EXPECT_EQ(call("stop_task", {{"id", first}}).value, "null");
    EXPECT_EQ(test::wait_for_end(state(), first).status, "stopped");
    // The first one's scan has ended; the second one's still reads its page.
    page(test::dy_fragment("4444444", "雨伞", ""), "");
    wait_sub(second, "雨伞");
    EXPECT_EQ(call("stop_task", {{"id", second}}).value, "null");
    EXPECT_EQ(test::wait_for_end(state(), second).status, "stopped");
}

}  // namespace
}  // namespace lumivex
