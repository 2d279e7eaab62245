/*
 * Runs the lumivex-headless program as a child process through HeadlessDriver, with a data home,
 * an output folder and a fake live site of its own for each test. A test saves settings, starts
 * recordings with start_record on a stream address or on a room of the fake site, and polls the
 * task:update, monitor:update and log events until the task's final update arrives. The files are
 * then checked with ffprobe. LUMIVEX_TIME_SCALE makes program time pass faster than wall time; "1"
 * keeps it at real time. Most tests expect finish() to return 0, and several check that no process
 * still names the output folder.
 */
#include <algorithm>
#include <map>

#include "recorder/record_fixture.hpp"
#include "support/fake_stream_server.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::json;

// lumivex-headless on the fake site, its clock 50 times faster, recordings into `out`.
class HeadlessRecord : public ::testing::Test {
protected:
    void SetUp() override { LUMIVEX_NEEDS_REAL_FFMPEG(); }
    // The caller's entries come first and the fixture's three are appended after them. `scale` is
    // passed on as text as it is: the default "50", or "1" for real time.
    test::HeadlessDriver start(std::vector<std::string> env = {}, const std::string& scale = "50") {
        env.insert(env.end(), {test::data_home_entry(home_.path()), "LUMIVEX_SITE_ROOT=" + site_.root(),
                               "LUMIVEX_TIME_SCALE=" + scale});
        return test::HeadlessDriver(env);
    }
    // outDir and autoRemuxMp4 are overwritten whatever `cfg` holds, so the files always land in
    // `out_` and stay in the recorded container for probing. A failed ASSERT_TRUE here leaves only
    // this helper; the test goes on.
    void settings(test::HeadlessDriver& app, json cfg) {
        cfg["outDir"] = out_.path().string();
        cfg["autoRemuxMp4"] = false;
        ASSERT_TRUE(app.call("save_config", {{"cfg", cfg}}).contains("ok"));
    }
    // When the program sends no final update, the failure is recorded and a null json is returned,
    // so the caller's later expectations fail on it too.
    json final_update(test::HeadlessDriver& app, const std::string& id) {
        json e = app.final_task_update(id);
        EXPECT_FALSE(e.is_null()) << "no final update for " << id;
        return e;
    }

    // home_ backs the data-home entry, out_ receives recordings, and site_'s root is passed as
    // LUMIVEX_SITE_ROOT.
    test::TempDir home_;
    test::TempDir out_;
    test::FakeLiveSite site_;
};

TEST_F(HeadlessRecord, StartRecordAnswersAndRecords) {
    const std::string url = site_.set_stream("h.flv", test::read_text(test::flv_file(4)));
    auto app = start();
    settings(app, {});
    // Empty opts and a wrong type for `rotate` must each get exactly this error text back, rather
    // than starting a task.
    EXPECT_EQ(app.call("start_record", {{"opts", json::object()}})["err"],
              "请填写直播间链接，或直接填写 flv/m3u8 拉流地址");
    EXPECT_EQ(
        app.call("start_record", {{"opts", {{"rotate", 1}}}})["err"],
        "invalid args `opts` for command `start_record`: invalid type: integer `1`, expected a boolean");
    const json started = app.call("start_record", {{"opts", {{"streamUrl", url}, {"container", "flv"}}}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    // A bare stream address names no room, so webRid comes back empty.
    EXPECT_EQ(started["ok"]["room"]["webRid"], "");
    const json done = final_update(app, started["ok"]["task"]["id"]);
    EXPECT_EQ(done["status"], "done");
    // The 4 s clip yields one file, and the message reports that count and the duration.
    EXPECT_EQ(done["message"], "直播已结束 · 共 1 个文件 · 时长 00:00:04");
    EXPECT_NEAR(test::probe_duration(done["output"].get<std::string>()), 4.0, 0.2);
    EXPECT_EQ(app.finish(), 0);
}

// The README's settings first, then a room, sent at once as `lumivex-headless < commands.jsonl`
// sends them: each recording takes the folder and the segment length saved just before it.
TEST_F(HeadlessRecord, ARecordingStartedRightAfterASaveTakesTheSavedSettings) {
    // One stream serves all three rounds; only the room entry and the settings change per round.
    const std::string url = site_.set_stream("r.flv", test::read_text(test::flv_file(2)));
    auto app = start();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The entry is set again each round because the previous round's go_off_air_after left the
        // room answering as ended.
        site_.set_entry("920001",
                        test::FakeAnswer::json(test::live_entry_json("标题", "主播", {{"origin", url}})));
        site_.go_off_air_after("920001", 1);  // the start's look at the room, then the show is over
        const fs::path folder = out_.path() / ("round " + std::to_string(round));
        // Rounds use 11, 12 and 13 minutes, so a task that picked up the previous round's setting
        // shows a wrong total.
        const int minutes = 10 + round;
        // send() does not wait for an answer. The save and the start go out back to back, and only
        // the start's answer is read, through the id that send() returned.
        app.send(
            "save_config",
            {{"cfg", {{"outDir", folder.string()}, {"segmentMinutes", minutes}, {"autoRemuxMp4", false}}}});
        const int started = app.send("start_record", {{"opts", {{"input", site_.url("/920001")}}}});
        const json task = app.answer(started)["ok"]["task"];
        ASSERT_TRUE(task.is_object()) << app.answer(started).dump();
        // total is the segment length in seconds: 11 minutes in round 1 gives 660.0.
        EXPECT_EQ(task["total"], minutes * 60.0);
        const json done = final_update(app, task["id"]);
        EXPECT_EQ(done["status"], "done") << done.dump();
        // A missing output gives an empty path, whose parent is empty and fails the comparison.
        EXPECT_EQ(fs::path(done.value("output", "")).parent_path(), folder);
    }
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(HeadlessRecord, TheMonitorRecordsARoomThatGoesLive) {
    const std::string url = site_.set_stream("m.flv", test::read_text(test::flv_file(4)));
    site_.set_entry("910001", test::FakeAnswer::json(test::ended_entry_json("标题", "主播")));
    // These variables let the program inject a product for room 910001; the log line checked at
    // the end shows that it ran.
    auto app = start({"DY_FAKE_PRODUCT_RID=910001", "DY_FAKE_PRODUCT=1234567|调试商品"});
    settings(app, {{"monitorInterval", 8}, {"autoRecord", true}});
    const json added = app.call("add_monitor", {{"input", "910001"}, {"note", "n"}});
    ASSERT_TRUE(added.contains("ok")) << added.dump();
    EXPECT_EQ(added["ok"]["status"], "offline");
    // Adding the same room a second time is refused with this error.
    EXPECT_EQ(app.call("add_monitor", {{"input", "910001"}})["err"], "该直播间已经在监控列表中");
    const std::string id = added["ok"]["id"];
    // An unknown id answers ok with null rather than an error.
    EXPECT_EQ(app.call("check_monitor", {{"id", "none"}})["ok"], nullptr);
    EXPECT_EQ(app.call("check_monitor", {{"id", id}})["ok"]["status"], "offline");

    // The room goes live: the timer's next pass records it.
    site_.set_entry("910001",
                    test::FakeAnswer::json(test::live_entry_json("标题", "主播", {{"origin", url}})));
    // Polls for up to 30 s of wall time. The task id is taken from a monitor update whose status
    // is recording.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string task;
    while (task.empty() && std::chrono::steady_clock::now() < until) {
        for (const json& m : app.events("monitor:update")) {
            if (m["status"] == "recording") task = m["taskId"];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(task.empty());
    // Ending the room should end the monitor-started recording with status done.
    site_.set_entry("910001", test::FakeAnswer::json(test::ended_entry_json("标题", "主播")));
    EXPECT_EQ(final_update(app, task)["status"], "done");
    // After the recording, the single monitor goes back to offline with no task attached.
    const json list = app.call("check_all_monitors")["ok"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["status"], "offline");
    EXPECT_EQ(list[0]["taskId"], "");
    // Polls the log events every 10 ms for up to 10 s until a line carries exactly this message.
    const auto logged = [&](const std::string& msg) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            for (const json& l : app.events("log")) {
                if (l["msg"] == msg) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_TRUE(logged("监控触发录制：主播（910001）"));
    // The debug hook runs in lumivex-headless too (30 s after the start).
    EXPECT_TRUE(logged("调试：已注入讲解商品 1234567 调试商品"));
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(HeadlessRecord, TheEndOfInputStopsARecordingWithAPlayableFile) {
    // Several programs in turn, one container each: every end of input comes while ffmpeg runs.
    test::FakeStreamServer streams(10);
    for (const char* container : {"mp4", "flv", "ts"}) {
        SCOPED_TRACE(container);
        const std::string url = streams.add_flv(std::string("until-exit-") + container);
        auto app = start({}, "1");
        settings(app, {});
        const json started =
            app.call("start_record", {{"opts", {{"streamUrl", url}, {"container", container}}}});
        ASSERT_TRUE(started.contains("ok")) << started.dump();
        const std::string id = started["ok"]["task"]["id"];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool recording = false;
        while (!recording && std::chrono::steady_clock::now() < until) {
            // Once any update for this task shows 3 s of media, the input is ended.
            for (const json& e : app.events("task:update")) recording |= e["id"] == id && e["elapsed"] >= 3.0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(recording);
        // finish() ends the input while ffmpeg is still writing. The final update is read
        // afterwards, so it is the one the program sent while shutting down.
        EXPECT_EQ(app.finish(), 0);
        const json done = final_update(app, id);
        // An end of input counts as a stop, not as the end of the show.
        EXPECT_EQ(done["status"], "stopped");
        // The file must play for its reported elapsed time, give or take 0.6 s.
        EXPECT_NEAR(test::probe_duration(done["output"].get<std::string>()), done["elapsed"].get<double>(),
                    0.6);
        // No ffmpeg may outlive the program: no process may still have the output folder in its
        // arguments.
        EXPECT_TRUE(test::processes_with_arg(out_.path().string()).empty());
    }
}

TEST_F(HeadlessRecord, LiveStreamsAreRecordedWholeThroughSlowStartsDropsAndRotation) {
    // Three recordings side by side on streams sent at real pace, the program's clock at real
    // time: a stream of a picture a second, which ffmpeg reads for 40 s before its first write; a
    // room whose stream breaks every 3 s while it stays live, until its 12th connection; a room
    // recorded in files of a minute, ended 3 s into the second.
    test::FakeStreamServer streams(1);
    auto app = start({}, "1");
    settings(app, {{"segmentMinutes", 1}});
    const auto record = [&](const json& opts) {
        const json started = app.call("start_record", {{"opts", opts}});
        EXPECT_TRUE(started.contains("ok")) << started.dump();
        // A failed start gives an empty id rather than throwing, and the failure is already
        // recorded.
        return started.value("/ok/task/id"_json_pointer, std::string());
    };
    const fs::path slow_dir = out_ / "slow", flap_dir = out_ / "flapping", time_dir = out_ / "time";
    const std::string slow = record(
        {{"streamUrl", streams.add_flv("slow", {.seconds = 300, .fps = 1})}, {"outDir", slow_dir.string()}});
    site_.set_entry("930001",
                    test::FakeAnswer::json(test::live_entry_json(
                        "标题", "掉线", {{"origin", streams.add_flv("flapping", {.seconds = 300})}})));
    // The flapping stream drops each connection 3 s in, while the room stays live.
    streams.break_after("flapping", 3);
    const std::string flapping = record({{"input", "930001"}, {"outDir", flap_dir.string()}});
    site_.set_entry("930002",
                    test::FakeAnswer::json(test::live_entry_json(
                        "标题", "整点", {{"origin", streams.add_flv("by-time", {.seconds = 600})}})));
    const std::string timed =
        record({{"input", "930002"}, {"outDir", time_dir.string()}, {"container", "flv"}});

    const auto begun = std::chrono::steady_clock::now();
    double slow_ran = 0;
    bool slow_stopped = false, flapping_ended = false, time_ended = false;
    const auto until = begun + std::chrono::seconds(150);
    // The loop ends when all three endings have been triggered, or after 150 s of wall time.
    while (!(slow_stopped && flapping_ended && time_ended) && std::chrono::steady_clock::now() < until) {
        // The map is rebuilt each pass, and later events overwrite earlier ones, so it holds the
        // latest update per task.
        std::map<std::string, json> last;
        for (const json& e : app.events("task:update")) last[e["id"]] = e;
        const auto elapsed = [&](const std::string& id) {
            return last.contains(id) ? last[id].value("elapsed", 0.0) : 0.0;
        };
        // The slow stream is stopped at 40 s of media. slow_ran keeps the wall seconds since the
        // start, against which the file is later measured.
        if (!slow_stopped && elapsed(slow) >= 40) {
            slow_ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            app.send("stop_task", {{"id", slow}});
            slow_stopped = true;
        }
        // After the 12th connection, the room answers as ended on its next check.
        if (!flapping_ended && streams.fetch_count("flapping") >= 12) {
            site_.go_off_air_after("930001", 0);
            flapping_ended = true;
        }
        // The timed room is ended 3 s into its second file, at 60 s for the first file plus 3 s,
        // by ending both the room and its stream.
        if (!time_ended && last.contains(timed) && last[timed].value("sub", "") == "第 2 段" &&
            elapsed(timed) >= 63) {
            site_.go_off_air_after("930002", 0);
            streams.break_after("by-time", 0);
            time_ended = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(slow_stopped && flapping_ended && time_ended) << slow_stopped << flapping_ended << time_ended;

    const json slow_done = final_update(app, slow);
    EXPECT_EQ(slow_done["status"], "stopped");
    // The stopped file must hold all but about 3 s of the wall time it ran, so the slow first
    // write lost nothing.
    EXPECT_GT(test::probe_duration(slow_done.value("output", "")), slow_ran - 3);

    const json flap_done = final_update(app, flapping);
    const auto flap_files = test::files_with_extension(flap_dir, ".ts");
    // Each of the 12 or more connections should have given its own .ts file.
    EXPECT_GE(flap_files.size(), 12u);
    // The final message must count exactly the files that are on disk.
    EXPECT_TRUE(
        flap_done.value("message", "").starts_with("直播已结束 · 共 " + std::to_string(flap_files.size())))
        << flap_done.dump();
    // Each seam compares where a connection began on the stream's timeline with where the previous
    // file ended: no gap may exceed 1 s, and the upper median gap may not exceed 0.5 s.
    const auto drops = test::seams(streams.flv_joins("flapping"), flap_files);
    for (const double lost : drops) EXPECT_LE(lost, 1.0);
    EXPECT_LE(test::upper_median(drops), 0.5);

    const json time_done = final_update(app, timed);
    EXPECT_EQ(time_done["status"], "done");
    const auto time_files = test::files_with_extension(time_dir, ".flv");
    // A one-minute segment length ended 3 s into the second minute gives exactly two files.
    ASSERT_EQ(time_files.size(), 2u);
    // At most half a second lost, at most two recorded twice.
    const auto seams = test::seams(streams.flv_joins("by-time"), time_files);
    // Two files give one seam, which must lie between 2 s recorded twice and 0.5 s lost.
    ASSERT_EQ(seams.size(), 1u);
    EXPECT_LE(seams[0], 0.5);
    EXPECT_GE(seams[0], -2.0);
    EXPECT_EQ(app.finish(), 0);
    EXPECT_TRUE(test::processes_with_arg(out_.path().string()).empty());
}

// What ffprobe finds in a file, in one run: its duration (-1 when it does not open) and the kinds
// of stream it holds ("audio", "video"), sorted, each once (a TS file lists them again for its
// program).
struct Probed {
    double duration = -1;
    std::vector<std::string> kinds;
};
// ffprobe is asked for the format's duration and each stream's codec type as JSON, in a single
// run.
Probed probe(const std::string& file) {
    SpawnOptions o;
    o.program = test::real_tool("ffprobe");
    o.args = {"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of", "json", file};
    const auto run = run_captured(o);
    Probed p;
    // A failed spawn or a nonzero exit leaves the defaults: duration -1 and no kinds.
    if (!run.ok() || !run->status.success()) return p;
    // Parsing without exceptions marks bad output as discarded, and that is returned as the
    // defaults.
    const json j = json::parse(run->out, nullptr, false);
    if (j.is_discarded()) return p;
    // ffprobe reports the duration as a string, so it is converted with stod. A missing duration
    // keeps -1.
    if (const auto d = j.value("/format/duration"_json_pointer, std::string()); !d.empty())
        p.duration = std::stod(d);
    for (const json& s : j.value("streams", json::array())) p.kinds.push_back(s.value("codec_type", ""));
    // Sorting then unique leaves each kind once, even though a TS file lists its streams again for
    // its program.
    std::sort(p.kinds.begin(), p.kinds.end());
    p.kinds.erase(std::unique(p.kinds.begin(), p.kinds.end()), p.kinds.end());
    return p;
}

TEST_F(HeadlessRecord, EveryStreamKindRecordsIntoEveryContainer) {
    test::FakeStreamServer streams(10);
    // Twelve recordings, from 2 sources into 3 containers each with and without video, all run at
    // the same time at ten times speed.
    auto app = start({}, "10");
    settings(app, {});
    struct Run {
        std::string name;
        bool video;
        std::string id;
    };
    std::vector<Run> runs;
    for (const char* source : {"flv", "hls"}) {
        for (const char* container : {"ts", "flv", "mp4"}) {
            for (const bool video : {true, false}) {
                const std::string name = std::string(source) + "-" + container + (video ? "-av" : "-audio");
                // Each clip is 20 s, but break_after cuts every stream 4 s in, so each recording
                // ends early on its own.
                const test::StreamClip clip{.seconds = 20, .video = video};
                const std::string url =
                    source == std::string("flv") ? streams.add_flv(name, clip) : streams.add_hls(name, clip);
                streams.break_after(name, 4);
                const json started =
                    app.call("start_record", {{"opts", {{"streamUrl", url}, {"container", container}}}});
                ASSERT_TRUE(started.contains("ok")) << name << ": " << started.dump();
                runs.push_back({name, video, started["ok"]["task"]["id"]});
            }
        }
    }
    std::vector<json> done;
    // Final updates are collected in run order, so done[i] belongs to runs[i].
    for (const Run& r : runs) done.push_back(final_update(app, r.id));
    EXPECT_EQ(app.finish(), 0);
    // The files, a few probes at a time.
    std::vector<Probed> probed(runs.size());
    std::vector<std::thread> probes;
    // Four threads split the runs by stride: thread t takes i = t, t+4, t+8, so 12 runs give 3
    // probes each. Each thread writes only its own slots of `probed`, and the threads only read
    // `done` and `runs`.
    for (std::size_t t = 0; t < 4; ++t) {
        probes.emplace_back([&, t] {
            for (std::size_t i = t; i < runs.size(); i += 4) probed[i] = probe(done[i].value("output", ""));
        });
    }
    for (auto& t : probes) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        EXPECT_EQ(done[i]["status"], "done") << done[i].dump();
        // Every recording should end as one file.
        EXPECT_NE(done[i]["message"].get<std::string>().find(" · 共 1 个文件"), std::string::npos)
            << done[i].dump();
        const double elapsed = done[i].value("elapsed", 0.0);
        // The 4 s break leaves at least 3 s of media in each file, and the probed duration must
        // match the reported elapsed within 0.6 s.
        EXPECT_GE(elapsed, 3.0);
        EXPECT_NEAR(probed[i].duration, elapsed, 0.6);
        // An audio-only stream must record to a file with only an audio stream, with no video
        // added.
        EXPECT_EQ(probed[i].kinds, runs[i].video ? (std::vector<std::string>{"audio", "video"})
                                                 : std::vector<std::string>{"audio"});
    }
}

TEST_F(HeadlessRecord, AKilledProgramLeavesPlayableFilesThatClaimNoMoreThanTheyHold) {
    test::FakeStreamServer streams(10);
    auto app = start({}, "1");
    settings(app, {});
    struct Run {
        std::string container;
        bool video;
        std::string id;
    };
    std::vector<Run> runs;
    for (const char* container : {"mp4", "flv", "ts"}) {
        for (const bool video : {true, false}) {
            const std::string name = std::string("crash-") + container + (video ? "-av" : "-audio");
            const std::string url = streams.add_flv(name, {.video = video});
            const json started =
                app.call("start_record", {{"opts", {{"streamUrl", url}, {"container", container}}}});
            ASSERT_TRUE(started.contains("ok")) << started.dump();
            runs.push_back({container, video, started["ok"]["task"]["id"]});
        }
    }
    // The last figures each record showed before the crash.
    std::map<std::string, json> last;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Refreshes `last` with the latest update per task and is true only when every run shows at
    // least 6 s of media.
    const auto all_recorded = [&] {
        for (const json& e : app.events("task:update")) last[e["id"]] = e;
        for (const Run& r : runs) {
            if (!last.contains(r.id) || last[r.id]["elapsed"] < 6.0) return false;
        }
        return true;
    };
    // The same 30 s deadline covers both this wait and the wait for ffmpeg below.
    while (!all_recorded() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The program is killed, not finished, so no clean shutdown runs. The exit result is ignored.
    app.kill();
    (void)app.wait_for_exit();
    // The files are probed only after every ffmpeg that names the output folder has exited.
    while (!test::processes_with_arg(out_.path().string()).empty() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const Run& r : runs) {
        SCOPED_TRACE(r.container + (r.video ? " with video" : " audio only"));
        // The last update sent before the kill: its output name and elapsed time are what the
        // program claimed.
        const json& seen = last[r.id];
        const std::string output = seen["output"];
        ASSERT_TRUE(output.ends_with("." + r.container)) << output;
        // All of it but the packets in flight: at most the fragment being written. And no more
        // than it holds (the segment's length, 30 minutes, is no duration of the file), give or
        // take the media of a progress block, half a second of ten times real time.
        const double elapsed = seen["elapsed"].get<double>(), played = test::probe_duration(output);
        EXPECT_GT(played, elapsed - 1.5);
        EXPECT_LT(played, elapsed + 6.0);
    }
}

}  // namespace
}  // namespace lumivex
