#include <fmt/format.h>
#include <gmock/gmock.h>

#include "commands/command_table.hpp"
#include "product/agent_script.hpp"
#include "product/product_state.hpp"
#include "recorder/record_fixture.hpp"
#include "recorder/record_loop.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex {
namespace {

using test::json;
namespace fs = std::filesystem;

class RecordLoop : public test::RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        LUMIVEX_NEEDS_REAL_FFMPEG();
    }
};

// Messages of the record's "task:update" events, in order, without repeats.
std::vector<std::string> messages(test::FakeShell& shell, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& p : shell.payloads("task:update")) {
        const json u = json::parse(p);
        if (u["id"] == id && (out.empty() || out.back() != u["message"])) out.push_back(u["message"]);
    }
    return out;
}

TEST_F(RecordLoop, AStreamAddressRecordsOneSegment) {
    const std::string url = serve("one.flv", test::flv_file(4));
    const std::string id = started({{"streamUrl", url}, {"splitByProduct", true}, {"container", "flv"}});
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "done");
    EXPECT_EQ(done.message, "直播已结束 · 共 1 个文件 · 时长 00:00:04");
    EXPECT_EQ(done.title, "live 的直播");
    EXPECT_EQ(done.sub, "第 1 段");
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_NEAR(done.elapsed, 4.0, 0.2);
    EXPECT_GT(done.size, 1024u);
    EXPECT_TRUE(platform::path_from_utf8(done.output).filename().string().starts_with("live_"));
    EXPECT_TRUE(done.output.ends_with(".flv"));
    EXPECT_NEAR(test::probe_duration(done.output), 4.0, 0.2);
    EXPECT_EQ(out_files().size(), 1u);
    EXPECT_FALSE(any_task_running(state()));
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "任务未在运行");
    // No room, so no product mode: a warning and no window.
    EXPECT_EQ(log_lines("warn"),
              std::vector<std::string>{"拉流地址模式无法识别讲解商品，已自动关闭「按商品分段」"});
    EXPECT_TRUE(shell_->built_windows().empty());
    runtime_.join_all();
    EXPECT_EQ(log_lines("info").back(), "录制结束：直播已结束（00:00:04，1 个文件）");
}

TEST_F(RecordLoop, ASegmentLengthBeyondWhatFfmpegTakesIsEndless) {
    const std::string url = serve("endless.flv", test::flv_file(4));
    for (const std::uint64_t minutes :
         {std::uint64_t{18446744073709551615u}, std::uint64_t{307445734561825861u}}) {
        const TaskRecord done =
            test::wait_for_end(state(), started({{"streamUrl", url}, {"segmentMinutes", minutes}}));
        EXPECT_EQ(done.status, "done") << minutes << ": " << done.message;
        EXPECT_EQ(done.total, 9223372036800.0);
    }
}

TEST_F(RecordLoop, RemuxWithAndWithoutDeletion) {
    const std::string url = serve("r.flv", test::flv_file(4));
    for (const bool del : {true, false}) {
        configure([&](Config& c) {
            c.autoRemuxMp4 = true;
            c.deleteSrc = del;
            c.outDir = (out_ / (del ? "del" : "keep")).string();
        });
        const TaskRecord done = test::wait_for_end(state(), started({{"streamUrl", url}}));
        EXPECT_EQ(done.status, "done");
        ASSERT_TRUE(done.output.ends_with(".mp4")) << done.output;
        EXPECT_NEAR(test::probe_duration(done.output), 4.0, 0.2);
        fs::path ts = done.output;
        ts.replace_extension(".ts");
        EXPECT_EQ(fs::exists(ts), !del);
    }
}

TEST_F(RecordLoop, ARoomRecordingRotatesWhileLive) {
    // Two full segments: the start, and one check after each of them, which picks the next
    // segment's stream too; the second says the show is over.
    room("500001", "旋转", serve("long.flv", test::flv_file(65)), 2);
    const TaskRecord done = test::wait_for_end(state(), started({{"input", "500001"}}));
    EXPECT_EQ(done.status, "done");
#ifdef _WIN32
    // The Windows build of ffmpeg the tests use (4.1) ends its progress at the last packet's start,
    // a frame short of what each file holds (checked below), so the sum may fall below 2 minutes.
    EXPECT_THAT(done.message, ::testing::AnyOf("直播已结束 · 共 2 个文件 · 时长 00:02:00",
                                               "直播已结束 · 共 2 个文件 · 时长 00:01:59"));
#else
    EXPECT_EQ(done.message, "直播已结束 · 共 2 个文件 · 时长 00:02:00");
#endif
    EXPECT_EQ(done.sub, "第 2 段");
    EXPECT_EQ(entry_requests("500001"), 3);
    const auto files = out_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].starts_with("旋转_") && files[0].ends_with(".ts"));
    EXPECT_TRUE(files[1].ends_with("_p2.ts")) << files[1];
    for (const auto& f : files) EXPECT_NEAR(test::probe_duration(out_ / f), 60.0, 0.5);
    for (const auto& m : messages(*shell_, done.id)) EXPECT_EQ(m.find("断流"), std::string::npos) << m;
}

TEST_F(RecordLoop, AStreamThatFailsReconnectsEightTimesThenFails) {
    room("500002", "断流", site_.url("/stream/missing.flv"));
    const TaskRecord done = test::wait_for_end(state(), started({{"input", "500002"}}));
    EXPECT_EQ(done.status, "failed");
    EXPECT_TRUE(done.message.starts_with("录制失败：")) << done.message;
    EXPECT_NE(done.message.find("404"), std::string::npos) << done.message;
    EXPECT_EQ(site_.requests_to("/stream/missing.flv").size(), 9u);
    std::vector<std::string> reconnects;
    for (const auto& m : messages(*shell_, done.id)) {
        if (m.starts_with("断流")) reconnects.push_back(m);
    }
    ASSERT_EQ(reconnects.size(), 8u);
    // Each with the reason ffmpeg gave.
    EXPECT_EQ(reconnects.front(), "断流，5 秒后重连（第 1 次）：Server returned 404 Not Found");
    EXPECT_EQ(reconnects.back(), "断流，5 秒后重连（第 8 次）：Server returned 404 Not Found");
    // No debris of the failed tries.
    EXPECT_TRUE(out_files().empty());
}

TEST_F(RecordLoop, OnlyAttemptsThatKeepNoMediaGiveUpWhileTheRoomIsLive) {
    // The room stays live. The stream answers with its 4 s, then refuses five times, answers once
    // more, then refuses for good: the second answer, short as it is, starts the count again.
    const std::string clip = test::read_text(test::flv_file(4));
    site_.set_handler("/stream/flaky.flv", [clip, count = std::make_shared<std::atomic<int>>(0)](
                                               const httplib::Request&, httplib::Response& res) {
        const int n = ++*count;
        if (n == 1 || n == 7) {
            res.set_content(clip, "video/x-flv");
        } else {
            res.status = 404;
            res.set_content("not here", "text/plain");
        }
    });
    room("500003", "掉线", site_.url("/stream/flaky.flv"));
    const TaskRecord done = test::wait_for_end(state(), started({{"input", "500003"}}));
    EXPECT_EQ(done.status, "done");
    // The room is still live: the recording gave up, the show did not end.
    EXPECT_EQ(done.message, "录制中断：Server returned 404 Not Found · 共 2 个文件 · 时长 00:00:08");
    EXPECT_EQ(site_.requests_to("/stream/flaky.flv").size(), 16u);
    std::vector<std::string> counts;
    for (const auto& m : messages(*shell_, done.id)) {
        const std::string end = "次）";
        if (m.starts_with("断流")) counts.push_back(m.substr(0, m.find(end) + end.size()));
    }
    EXPECT_EQ(counts,
              (std::vector<std::string>{
                  "断流，5 秒后重连（第 1 次）", "断流，5 秒后重连（第 2 次）", "断流，5 秒后重连（第 3 次）",
                  "断流，5 秒后重连（第 4 次）", "断流，5 秒后重连（第 5 次）", "断流，5 秒后重连（第 1 次）",
                  "断流，5 秒后重连（第 2 次）", "断流，5 秒后重连（第 3 次）", "断流，5 秒后重连（第 4 次）",
                  "断流，5 秒后重连（第 5 次）", "断流，5 秒后重连（第 6 次）", "断流，5 秒后重连（第 7 次）",
                  "断流，5 秒后重连（第 8 次）"}));
}

TEST_F(RecordLoop, OnlyARoomThatSaysItIsOverEndsTheShow) {
    // Each stream ends after its 4 s, a drop. The room check after the first or the second drop
    // gives nothing to go by; the check after the segment that follows the retry says the show is
    // over.
    const std::string url = serve("c.flv", test::flv_file(4));
    const std::string live = test::live_entry_json("标题", "查房", {{"origin", url}});
    const std::string ended = test::ended_entry_json("标题", "查房");
    const std::string not_json =
        "接口返回非 JSON（HTTP {}），可能触发风控。可尝试在【设置】里导入浏览器 Cookie 后重试。";
    const struct {
        int status;
        std::string body;
        int failing;  // which request fails: 2 after the first segment, 3 after the second
        std::string error;
    } cases[] = {
        {500, "<html>Internal Server Error</html>", 2,
         fmt::format(fmt::runtime(not_json), "500 Internal Server Error")},
        // A refusal or a server in trouble whose JSON reads as an ended room says nothing of it.
        {503, ended, 2, "接口返回 HTTP 503 Service Unavailable"},
        {429, ended, 3, "接口返回 HTTP 429 Too Many Requests"},
        {200, "{\"data\": ", 3, ""},  // "解析 JSON 失败: " and the reader's words
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string rid = std::to_string(500100 + ++n);
        site_.set_handler(std::string(test::FakeLiveSite::kEntryPath),
                          [&, count = std::make_shared<std::atomic<int>>(0)](const httplib::Request&,
                                                                             httplib::Response& res) {
                              const int k = ++*count;
                              if (k == c.failing) {
                                  res.status = c.status;
                                  res.set_content(c.body,
                                                  c.body.starts_with("<") ? "text/html" : "application/json");
                              } else {
                                  res.set_content(k <= c.failing + 1 ? live : ended, "application/json");
                              }
                          });
        const TaskRecord done = test::wait_for_end(state(), started({{"input", rid}}));
        EXPECT_EQ(done.status, "done");
        EXPECT_EQ(done.message, c.failing == 2 ? "直播已结束 · 共 2 个文件 · 时长 00:00:08"
                                               : "直播已结束 · 共 3 个文件 · 时长 00:00:12");
        // Counted as an attempt; a drop after media is none.
        const std::string counted = "断流，5 秒后重连（第 1 次）：";
        const auto seen = messages(*shell_, done.id);
        const auto retry = std::find_if(seen.begin(), seen.end(),
                                        [&](const std::string& m) { return m.starts_with(counted); });
        ASSERT_NE(retry, seen.end());
        EXPECT_TRUE(retry->starts_with(counted + (c.error.empty() ? "解析 JSON 失败: " : c.error))) << *retry;
    }

    // Checks that keep failing at every try end the recording when its attempts are used up.
    site_.set_handler(std::string(test::FakeLiveSite::kEntryPath),
                      [live, count = std::make_shared<std::atomic<int>>(0)](const httplib::Request&,
                                                                            httplib::Response& res) {
                          res.set_content(++*count <= 1 ? live : "{\"data\": ", "application/json");
                      });
    const TaskRecord failed = test::wait_for_end(state(), started({{"input", "500199"}}));
    EXPECT_EQ(failed.status, "done");
    EXPECT_TRUE(failed.message.starts_with("解析直播流失败 · 共 1 个文件")) << failed.message;
    EXPECT_EQ(entry_requests("500199"), 10);
}

class ProductRecording : public test::RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        LUMIVEX_NEEDS_REAL_FFMPEG();
        configure([](Config& c) { c.cookie = "sessionid=x"; });
    }
    std::string label(const std::string& rid) { return "prod_" + rid; }
};

TEST_F(ProductRecording, TheScanWindowIsBuiltHiddenAndClosedAtTheEnd) {
    room("600001", "带货", serve("p.flv", test::flv_file(4)), 1);
    const CommandAnswer a = start({{"input", "600001"}, {"splitByProduct", true}, {"container", "mp4"}});
    ASSERT_TRUE(a.ok) << a.value;
    const json task = json::parse(a.value)["task"];
    EXPECT_EQ(task["sub"], "按讲解商品分段");
    const std::string id = task["id"];
    const auto built = shell_->built_windows();
    ASSERT_EQ(built.size(), 1u);
    const std::string label = built[0].label;
    EXPECT_TRUE(label.starts_with("prod_600001_")) << label;
    EXPECT_EQ(built[0].role, WindowRole::product_scan("600001"));
    EXPECT_EQ(built[0].url, site_.root() + "600001");
    EXPECT_EQ(built[0].title, "商品识别（后台）");
    EXPECT_EQ(built[0].width, 420);
    EXPECT_EQ(built[0].height, 780);
    ASSERT_TRUE(built[0].position.has_value());
    EXPECT_EQ(built[0].position->x, -2600);
    EXPECT_EQ(built[0].position->y, 0);
    EXPECT_FALSE(built[0].visible);
    EXPECT_EQ(built[0].init_script, agent_script_for("600001"));
    const TaskRecord done = test::wait_for_end(state(), id);
    // MP4 in product mode is recorded as TS and remuxed, whatever the setting says.
    EXPECT_TRUE(done.output.ends_with(".mp4")) << done.output;
    EXPECT_EQ(done.sub, "未识别商品");
    EXPECT_TRUE(platform::path_from_utf8(done.output).filename().string().starts_with("带货_未识别商品_"));
    runtime_.join_all();
    EXPECT_EQ(shell_->closed_windows(), std::vector<std::string>{label});
    EXPECT_TRUE(log_lines("warn").empty());
}

TEST_F(ProductRecording, ProductsNameTheSegmentsAndGetSideFiles) {
    // Each 4 s segment ends the stream and the room is asked after each segment, for the next
    // one's stream: the product the page shows changes there. Six segments: A, A, A, B, B, A.
    const std::string a_id = "1234567", a_title = "夏季 T恤/白色", b_id = "7654321";
    test::ProductFeed feed(state(), "600002");
    feed.show(a_id, a_title, R"({"price":1})");
    const std::string live =
        test::live_entry_json("标题", "带货", {{"origin", serve("q.flv", test::flv_file(4))}});
    const std::string ended = test::ended_entry_json("标题", "带货");
    site_.set_handler(
        std::string(test::FakeLiveSite::kEntryPath),
        [&, count = std::make_shared<std::atomic<int>>(0)](const httplib::Request&, httplib::Response& res) {
            // Segment k >= 2 starts after request k (the first is the start's own).
            const int k = ++*count;
            if (k >= 2 && k <= 6) {
                if (k == 4 || k == 5) {
                    feed.show(b_id, "");
                } else {
                    feed.show(a_id, a_title, R"({"price":1})");
                }
            }
            res.set_content(k <= 6 ? live : ended, "application/json");
        });
    const TaskRecord done =
        test::wait_for_end(state(), started({{"input", "600002"}, {"splitByProduct", true}}));
    EXPECT_EQ(done.status, "done");
    EXPECT_EQ(done.sub, "夏季 T恤/白色");
    const std::string a = "1234567----夏季 T恤_白色";
    std::vector<std::string> expected = {a + ".json",    a + ".ts",    a + "_2.json",     a + "_2.ts",
                                         a + "_p2.json", a + "_p2.ts", a + "_p3.json",    a + "_p3.ts",
                                         "7654321.json", "7654321.ts", "7654321_p2.json", "7654321_p2.ts"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out_files(), expected);
    const json info = json::parse(test::read_text(out_ / (a + ".json")));
    EXPECT_EQ(info["id"], a_id);
    EXPECT_EQ(info["title"], a_title);
    EXPECT_EQ(info["raw"], (json{{"price", 1}}));
    EXPECT_FALSE(json::parse(test::read_text(out_ / "7654321.json")).contains("raw"));
    const auto infos = log_lines("info");
    EXPECT_NE(std::find(infos.begin(), infos.end(), "商品资料已保存：" + (out_ / "7654321.json").string()),
              infos.end());
}

TEST_F(ProductRecording, OnlyKeptSegmentsHaveSideFilesAndNumbers) {
    // A stream that never works: no media, so neither a file nor a side file.
    test::ProductFeed feed(state(), "600007");
    feed.show("1234567", "商品");
    room("600007", "带货", site_.url("/stream/gone.flv"));
    const TaskRecord failed = test::wait_for_end(
        state(), started({{"input", "600007"}, {"splitByProduct", true}, {"reconnect", false}}));
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(site_.requests_to("/stream/gone.flv").size(), 1u);
    EXPECT_TRUE(out_files().empty()) << out_files().front();

    // A first try that fails takes no number from the segment that works after it.
    test::ProductFeed other(state(), "600008");
    other.show("7654321", "商品");
    const std::string clip = test::read_text(test::flv_file(4));
    site_.set_handler("/stream/late.flv", [clip, count = std::make_shared<std::atomic<int>>(0)](
                                              const httplib::Request&, httplib::Response& res) {
        if (++*count == 1) {
            res.status = 404;
            res.set_content("not yet", "text/plain");
        } else {
            res.set_content(clip, "video/x-flv");
        }
    });
    room("600008", "带货", site_.url("/stream/late.flv"), 3);
    const TaskRecord done =
        test::wait_for_end(state(), started({{"input", "600008"}, {"splitByProduct", true}}));
    EXPECT_EQ(done.status, "done");
    EXPECT_EQ(out_files(), (std::vector<std::string>{"7654321----商品.json", "7654321----商品.ts"}));
}

TEST_F(ProductRecording, WithoutItsWindowTheRecordingIsOrdinary) {
    shell_->fail_builds("window builds fail in this test");
    configure([](Config& c) { c.cookie = ""; });
    room("600003", "带货", serve("w.flv", test::flv_file(4)), 1);
    set_product_state(state(), "600003", "1234567", "商品", "");
    const TaskRecord done = test::wait_for_end(
        state(), started({{"input", "600003"}, {"splitByProduct", true}, {"productOnly", true}}));
    EXPECT_EQ(done.status, "done");
    EXPECT_EQ(done.sub, "第 1 段");
    EXPECT_TRUE(platform::path_from_utf8(done.output).filename().string().starts_with("带货_2"))
        << done.output;
    EXPECT_EQ(
        log_lines("warn"),
        (std::vector<std::string>{
            "按商品分段需要登录抖音账号才能识别讲解商品；当前为游客模式，会以「未识别商品」命名并照常录制",
            "商品识别页面启动失败，将使用普通命名", "商品识别不可用，已改为普通录制"}));
    EXPECT_NE(test::read_text(agent_log_path()).find("window build failed: window builds fail in this test"),
              std::string::npos);
}

TEST_F(ProductRecording, ProductOnlyWaitsForAProduct) {
    room("600004", "等待", serve("o.flv", test::flv_file(4)), 4);
    const std::string id = started({{"input", "600004"}, {"splitByProduct", true}, {"productOnly", true}});
    // Wait past the first two room checks of the wait (20 s and 40 s), then present a product.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (entry_requests("600004") < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    test::ProductFeed feed(state(), "600004");
    feed.show("1234567", "商品");
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "done");
    const auto seen = messages(*shell_, id);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "等待主播开始讲解商品…"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "等待主播开始讲解商品…（已等待 0 分钟）"), seen.end());
    const auto infos = log_lines("info");
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "等待主播开始讲解商品（闲聊不录）"), 1);
    EXPECT_TRUE(fs::exists(out_ / "1234567----商品.ts"));

    // A stop during the wait ends it at once.
    room("600005", "等待", site_.url("/stream/none.flv"));
    const std::string waiting =
        started({{"input", "600005"}, {"splitByProduct", true}, {"productOnly", true}});
    EXPECT_EQ(call("stop_task", {{"id", waiting}}).value, "null");
    const TaskRecord stopped = test::wait_for_end(state(), waiting);
    EXPECT_EQ(stopped.status, "stopped");
    EXPECT_EQ(stopped.message, "已手动停止");
}

TEST_F(ProductRecording, EachRecordingOfTheRoomHasAWindowOfItsOwn) {
    room("600006", "带货", site_.url("/stream/none.flv"));
    const std::string first = started({{"input", "600006"}, {"splitByProduct", true}, {"productOnly", true}});
    const std::string second =
        started({{"input", "600006"}, {"splitByProduct", true}, {"productOnly", true}});
    const auto built = shell_->built_windows();
    ASSERT_EQ(built.size(), 2u);
    EXPECT_NE(built[0].label, built[1].label);
    EXPECT_TRUE(shell_->closed_windows().empty());
    // The first one's end closes its own window only.
    EXPECT_EQ(call("stop_task", {{"id", first}}).value, "null");
    EXPECT_EQ(test::wait_for_end(state(), first).status, "stopped");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shell_->closed_windows().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(shell_->closed_windows(), std::vector<std::string>{built[0].label});
    EXPECT_TRUE(shell_->has_window(built[1].label));
    EXPECT_EQ(call("stop_task", {{"id", second}}).value, "null");
    EXPECT_EQ(test::wait_for_end(state(), second).status, "stopped");
}

// A closed console leaves the program seconds: a stopped segment's ffmpeg is then killed in time
// for the rest of the exit, and never given more than without a deadline.
TEST(SegmentQuitGrace, FitsInsideTheSystemsDeadline) {
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    const struct {
        std::optional<milliseconds> deadline_in;
        milliseconds idle;
        milliseconds most;
    } cases[] = {
        {std::nullopt, milliseconds(5000), milliseconds(25000)},
        {milliseconds(4500), milliseconds(3000), milliseconds(3000)},
        {milliseconds(10000), milliseconds(5000), milliseconds(8500)},
        {milliseconds(1000), milliseconds(0), milliseconds(0)},
        {milliseconds(60000), milliseconds(5000), milliseconds(25000)},
    };
    for (const auto& c : cases) {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (c.deadline_in) deadline = now + *c.deadline_in;
        const QuitGrace grace = segment_quit_grace(deadline, now);
        EXPECT_EQ(grace.idle, c.idle);
        EXPECT_EQ(grace.most, c.most);
    }
}

}  // namespace
}  // namespace lumivex
