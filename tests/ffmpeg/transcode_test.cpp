/*
 * Tests plan_transcode, which builds the ffmpeg arguments, the default output name and the sub
 * label from TranscodeOptions. It then tests the "transcode" command end to end: remux and
 * re-encode jobs, deleting or keeping the source, refusing an output that is the source file,
 * refusals before any record exists, failed runs, a run without ffprobe and a stop in the middle.
 * A started job runs on after the command answers, so tests read the returned record and then wait
 * for its end.
 */
#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/transcode.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Args = std::vector<std::string>;

TEST(PlanTranscode, ArgumentsFollowTheModeAndTheOptions) {
    TranscodeOptions o;
    o.input = "/v/talk.flv";
    o.mode = "h265";
    // crf 0 takes the mode's default: 28 for H.265 here, against 23 for H.264 below. The preset
    // default also differs, medium here and veryfast for H.264, and H.265 adds the hvc1 tag.
    o.crf = 0;
    JobPlan p = plan_transcode(o);
    // The default output is the input's stem plus the mode suffix and .mp4, in the input's folder.
    EXPECT_EQ(p.output, test::in_dir("/v", "talk_h265.mp4"));
    EXPECT_EQ(p.sub, "H.265 重编码");
    EXPECT_EQ(p.args, test::with_plan_head({"-i",
                                            "/v/talk.flv",
                                            "-map",
                                            "0:v:0",
                                            "-map",
                                            "0:a?",
                                            "-c:v",
                                            "libx265",
                                            "-preset",
                                            "medium",
                                            "-crf",
                                            "28",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-tag:v",
                                            "hvc1",
                                            "-c:a",
                                            "aac",
                                            "-movflags",
                                            "+faststart",
                                            "-b:a",
                                            "128k",
                                            test::in_dir("/v", "talk_h265.mp4")}));

    struct Case {
        std::string mode, output, preset;
        std::uint32_t crf, height, fps, audio;
        Args tail;  // after "-i" and the input
        std::string sub;
    };
    // Mode names match regardless of case ("H264"), and an empty mode means H.264. A blank output
    // or preset takes the default, and a preset is trimmed. +faststart appears for an .mp4 output
    // in any case ("Mp4") but not for .MKV. -b:a is written in every case here, even as 0k or
    // alongside stream copy.
    const std::vector<Case> cases = {
        {"remux",
         "",
         "",
         23,
         720,
         30,
         128,
         {"-map", "0", "-c", "copy", "-movflags", "+faststart", "-b:a", "128k",
          test::in_dir("/v", "talk_remux.mp4")},
         "极速转封装"},
        {"H264",
         "/o/x.MKV",
         " slow ",
         18,
         480,
         25,
         0,
         {"-map", "0:v:0",        "-map", "0:a?",     "-c:v",    "libx264", "-preset",
          "slow", "-crf",         "18",   "-pix_fmt", "yuv420p", "-c:a",    "aac",
          "-vf",  "scale=-2:480", "-r",   "25",       "-b:a",    "0k",      "/o/x.MKV"},
         "H.264 重编码"},
        {"",
         "  ",
         "",
         0,
         0,
         0,
         96,
         {"-map", "0:v:0", "-map", "0:a?", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt",
          "yuv420p", "-c:a", "aac", "-movflags", "+faststart", "-b:a", "96k",
          test::in_dir("/v", "talk_h264.mp4")},
         "H.264 重编码"},
        {"remux",
         "/o/y.Mp4",
         "",
         0,
         0,
         0,
         128,
         {"-map", "0", "-c", "copy", "-movflags", "+faststart", "-b:a", "128k", "/o/y.Mp4"},
         "极速转封装"},
    };
    for (const Case& c : cases) {
        TranscodeOptions t;
        t.input = "/v/talk.flv";
        t.mode = c.mode;
        t.output = c.output;
        t.preset = c.preset;
        t.crf = c.crf;
        t.height = c.height;
        t.fps = c.fps;
        t.audioBitrate = c.audio;
        p = plan_transcode(t);
        // Skips the shared head plus "-i" and the input, which every mode puts first.
        EXPECT_EQ(
            Args(p.args.begin() + static_cast<std::ptrdiff_t>(test::kPlanHead.size() + 2), p.args.end()),
            c.tail)
            << c.mode;
        // In every mode the output path is the last argument.
        EXPECT_EQ(p.output, c.tail.back());
        EXPECT_EQ(p.sub, c.sub);
    }
}

class Transcode : public test::StateFixture {
protected:
    void SetUp() override { LUMIVEX_NEEDS_REAL_FFMPEG(); }
    CommandAnswer transcode(const json& opts) { return call("transcode", {{"opts", opts}}); }
    // When the command fails, the expectation reports it and a null JSON is returned, so the test
    // can go on.
    json started(const json& opts) {
        const CommandAnswer a = transcode(opts);
        EXPECT_TRUE(a.ok) << a.value;
        return a.ok ? json::parse(a.value) : json();
    }
    // Counts records in the shared state, to show that a refusal created none.
    std::size_t record_count() { return state().tasks.size(); }

    test::TempDir dir_;
};

TEST_F(Transcode, RemuxBesideTheSourceThenDeletesIt) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "直播 回放.mp4");
    // No deleteSource is given, yet the source is gone afterwards, so deletion is the default.
    const json rec = started({{"input", clip.string()}, {"output", ""}, {"mode", "remux"}});
    EXPECT_EQ(rec["kind"], "transcode");
    EXPECT_EQ(rec["sub"], "极速转封装");
    EXPECT_EQ(rec["output"], (dir_ / "直播 回放_remux.mp4").string());
    // The total comes from probing the roughly 4-second clip when the job is started.
    EXPECT_NEAR(rec["total"].get<double>(), 4.0, 0.1);
    const TaskRecord done = test::wait_for_end(state(), rec["id"]);
    EXPECT_EQ(done.status, "done") << done.message;
    EXPECT_EQ(done.message, "完成");
    // The record's size is the finished output file's size.
    EXPECT_EQ(done.size, fs::file_size(platform::path_from_utf8(done.output)));
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_TRUE(running_task_ids(state()).empty());
}

TEST_F(Transcode, ReencodesScaledAndRetimedAndKeepsTheSourceWhenAsked) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "in.mp4");
    const fs::path out = dir_ / "new folder" / "small.mkv";
    // Without a mode the job is H.264, so scale=-2:60 on the 160x120 clip gives 80x60. The missing
    // "new folder" is created for the output.
    const json rec = started({{"input", clip.string()},
                              {"output", out.string()},
                              {"height", 60},
                              {"fps", 10},
                              {"deleteSource", false}});
    EXPECT_EQ(rec["sub"], "H.264 重编码");
    EXPECT_EQ(test::wait_for_end(state(), rec["id"]).status, "done");
    EXPECT_TRUE(fs::exists(clip));
    const json info = ok("probe_media", {{"path", out.string()}});
    EXPECT_EQ(info["vcodec"], "h264");
    EXPECT_EQ(info["acodec"], "aac");
    EXPECT_EQ(info["width"], 80);
    EXPECT_EQ(info["height"], 60);
    EXPECT_EQ(info["fps"], "10.00");
}

TEST_F(Transcode, H265WhenTheEncoderIsThere) {
    SpawnOptions o;
    o.program = test::real_tool("ffmpeg");
    o.args = {"-hide_banner", "-encoders"};
    auto encoders = run_captured(o);
    // Not every ffmpeg build lists libx265 under -encoders, so the test skips when it is absent.
    if (!encoders.ok() || encoders->out.find("libx265") == std::string::npos) GTEST_SKIP() << "no libx265";
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "in.mp4");
    const json rec =
        started({{"input", clip.string()}, {"output", ""}, {"mode", "h265"}, {"preset", "ultrafast"}});
    const TaskRecord done = test::wait_for_end(state(), rec["id"]);
    EXPECT_EQ(done.status, "done") << done.message;
    EXPECT_EQ(ok("probe_media", {{"path", done.output}})["vcodec"], "hevc");
}

TEST_F(Transcode, AnOutputThatIsTheSourceFileIsRefusedWhateverItsSpelling) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "clip.mp4");
    const auto size = fs::file_size(clip);
    fs::create_directories(dir_ / "sub");
    fs::create_hard_link(clip, dir_ / "hard.mp4");
    // Every spelling names the same file: absolute, relative with and without ./, through sub/..,
    // and a hard link with spaces around it. The relative ones resolve against dir_, which is made
    // the current folder below.
    std::vector<std::string> outputs = {clip.string(), "./clip.mp4", "clip.mp4",
                                        (dir_ / "sub" / ".." / "clip.mp4").string(), " hard.mp4 "};
    // Wine makes no symbolic links; Linux and Windows do.
    std::error_code no_links;
    fs::create_symlink(clip, dir_ / "link.mp4", no_links);
#ifndef _WIN32
    ASSERT_FALSE(no_links) << no_links.message();
#endif
    // A symbolic link is tried only where one could be made.
    if (!no_links) outputs.push_back((dir_ / "link.mp4").string());
    const fs::path old = fs::current_path();
    fs::current_path(dir_.path());
    for (const std::string& output : outputs) {
        const CommandAnswer a = transcode({{"input", clip.string()}, {"output", output}, {"mode", "remux"}});
        EXPECT_FALSE(a.ok) << output;
        EXPECT_EQ(a.value, "输出文件与源文件是同一个文件，请换一个输出路径") << output;
    }
    fs::current_path(old);
    // The source's size is unchanged, so nothing was written into it.
    EXPECT_EQ(fs::file_size(clip), size);
    EXPECT_EQ(record_count(), 0u);
    // The skip comes last, so every other spelling is tested before the missing link case is
    // reported.
    if (no_links) GTEST_SKIP() << "no symbolic links here (Wine makes none): a link's spelling is untested";
}

TEST_F(Transcode, RefusalsBeforeAnyRecord) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "clip.mp4");
    // A missing file and a folder both count as no source.
    EXPECT_EQ(transcode({{"input", (dir_ / "none.mp4").string()}, {"output", ""}}).value, "源文件不存在");
    EXPECT_EQ(transcode({{"input", dir_.path().string()}, {"output", ""}}).value, "源文件不存在");
    EXPECT_EQ(transcode({{"input", clip.string()}}).value,
              "invalid args `opts` for command `transcode`: missing field `output`");
    EXPECT_EQ(
        transcode({{"input", clip.string()}, {"output", ""}, {"crf", 1.5}}).value,
        "invalid args `opts` for command `transcode`: invalid type: floating point `1.5`, expected u32");
    {
        // With PATH on a folder that does not exist, ffmpeg cannot be found.
        test::ScopedEnv path("PATH", (dir_ / "nothing").string());
        EXPECT_EQ(transcode({{"input", clip.string()}, {"output", ""}}).value,
                  "未找到 FFmpeg，请先在【设置】中安装");
    }
    EXPECT_EQ(record_count(), 0u);
}

TEST_F(Transcode, AFailedRunKeepsTheSource) {
    // Not media: the probe fails quietly (no total), then ffmpeg fails with its own words.
    test::write_text(dir_ / "notes.mp4", "plain text, no video");
    const json rec = started({{"input", (dir_ / "notes.mp4").string()}, {"output", ""}, {"mode", "remux"}});
    // The probe fails without refusing the job, so the total is 0.
    EXPECT_EQ(rec["total"], 0.0);
    const TaskRecord done = test::wait_for_end(state(), rec["id"]);
    EXPECT_EQ(done.status, "failed");
    EXPECT_NE(done.message.find("Invalid data found"), std::string::npos) << done.message;
    // The failed job keeps its source even though a successful one deletes it by default.
    EXPECT_TRUE(fs::exists(dir_ / "notes.mp4"));
}

TEST_F(Transcode, WithoutFfprobeTheProgressStaysZeroUntilDone) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "clip.mp4");
    fs::create_directories(dir_ / "tools");
    // Only ffmpeg is placed in tools, so there is no ffprobe to give a total.
    test::place_real_ffmpeg(dir_ / "tools");
    test::ScopedEnv path("PATH", (dir_ / "tools").string());
    const json rec = started({{"input", clip.string()}, {"output", ""}, {"mode", "remux"}});
    EXPECT_EQ(rec["total"], 0.0);
    const TaskRecord done = test::wait_for_end(state(), rec["id"]);
    EXPECT_EQ(done.status, "done");
    EXPECT_EQ(done.progress, 1.0);
    runtime_.join_all();  // the job sends its last event after the record changed
    const auto updates = shell_->payloads("task:update");
    for (const std::string& p : updates) {
        const json u = json::parse(p);
        // With no total, every running update must report a progress of 0.
        if (u["status"] == "running") {
            EXPECT_EQ(u["progress"], 0.0);
        }
    }
    // No late progress block undoes the final figures.
    EXPECT_EQ(json::parse(updates.back())["status"], "done");
    EXPECT_EQ(json::parse(updates.back())["progress"], 1.0);
}

TEST_F(Transcode, AStopInTheMiddleEndsStoppedAndLeavesNoProcess) {
    const fs::path clip = test::copy_clip(
        test::media_clip("long-720p.mp4", test::test_source_args(20, "1280x720")), dir_ / "long.mp4");
    const fs::path out = dir_ / "stopped output.mp4";
    // A slow preset on a large picture: seconds of work, so the stop surely comes in the middle.
    const json rec = started({{"input", clip.string()}, {"output", out.string()}, {"preset", "veryslow"}});
    const std::string id = rec["id"];
    // Once ffmpeg has reported progress it is well inside the job.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 s for any sign of progress: elapsed time, output size or a speed.
    while (std::chrono::steady_clock::now() < until) {
        const auto t = test::find_record(state(), id);
        if (t && (t->elapsed > 0 || t->size > 0 || !t->speed.empty())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An ffmpeg process with the output path among its arguments must be running before the stop.
    ASSERT_FALSE(test::processes_with_arg(out.string()).empty());
    // A successful stop answers with the JSON text null.
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "stopped");
    EXPECT_EQ(done.message, "已取消");
    EXPECT_TRUE(fs::exists(clip));
    // After the stop, no process has the output path among its arguments.
    EXPECT_TRUE(test::processes_with_arg(out.string()).empty());
    // A second stop on the ended task is refused with the fixed message.
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "任务未在运行");
}

}  // namespace
}  // namespace lumivex
