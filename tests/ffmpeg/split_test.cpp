/*
 * Covers splitting at three levels. format_hms writes the times used in output names. plan_split
 * turns SplitOptions, a file duration and an output folder into a JobPlan: ffmpeg arguments after
 * the shared head, an output path, a sub label and total seconds. The "split" command runs whole
 * jobs through the fixture's state, and the tests check the record it returns at once, the record
 * it ends with and the files left behind. The refusal cases all end with the state holding no task
 * record.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/split.hpp"
#include "platform/platform.hpp"
#include "support/fake_tool.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Args = std::vector<std::string>;

// Seconds are truncated, not rounded, so 65.9 gives 01m05s and 3599.999 stays at 59m59s. Negatives
// and NaN count as 0, and hours widen past two digits, so 450000 s is 125h.
TEST(FormatHms, WholeSecondsWithTwoDigitsEach) {
    const std::vector<std::pair<double, std::string>> cases = {
        {65.9, "00h01m05s"}, {0, "00h00m00s"},       {-3, "00h00m00s"},
        {NAN, "00h00m00s"},  {450000, "125h00m00s"}, {3599.999, "00h59m59s"},
    };
    for (const auto& [secs, text] : cases) EXPECT_EQ(format_hms(secs), text) << secs;
}

// In copy mode the seek comes before -i, so -to carries a length: 130 - 65.5 = 64.500, which is
// also the plan's total. The name uses the truncated times, 65 s and 130 s.
TEST(PlanSplit, RangeCutsCopyBeforeTheInputOrReencodeAfterIt) {
    SplitOptions o;
    o.input = "/v/talk.mp4";
    o.mode = "trim";
    o.start = 65.5;
    o.end = 130;
    JobPlan p = plan_split(o, 300, "/v");
    EXPECT_EQ(p.output, test::in_dir("/v", "talk_cut_00h01m05s-00h02m10s.mp4"));
    EXPECT_EQ(p.args, test::with_plan_head({"-ss", "65.500", "-i", "/v/talk.mp4", "-to", "64.500", "-c",
                                            "copy", "-avoid_negative_ts", "make_zero", p.output}));
    EXPECT_EQ(p.sub, "截取片段");
    EXPECT_EQ(p.total, 64.5);

    // With precise set, -ss and -to follow the input, -to keeps the absolute end 130.000, and the
    // video is re-encoded with libx264 rather than copied.
    o.precise = true;
    p = plan_split(o, 300, "/v");
    EXPECT_EQ(p.output, test::in_dir("/v", "talk_cut_00h01m05s-00h02m10s.mp4"));
    EXPECT_EQ(p.args, test::with_plan_head(
                          {"-i",    "/v/talk.mp4", "-ss",      "65.500",  "-to",     "130.000", "-map",
                           "0:v:0", "-map",        "0:a?",     "-c:v",    "libx264", "-preset", "veryfast",
                           "-crf",  "20",          "-pix_fmt", "yuv420p", "-c:a",    "aac",     p.output}));
}

TEST(PlanSplit, RangeBoundsFallBackOnTheFile) {
    struct Case {
        double start, end, duration;
        double length;
        std::string name;
    };
    const std::vector<Case> cases = {
        {10, 0, 100.4, 90.4, "t_cut_00h00m10s-00h01m40s.mkv"},  // no end: the file's end
        {50, 20, 100, 50, "t_cut_00h00m50s-00h01m40s.mkv"},     // end before start: the file's end
        {-5, 30, 100, 30, "t_cut_00h00m00s-00h00m30s.mkv"},     // a negative start is 0
        {10, 500, 100, 490, "t_cut_00h00m10s-00h08m20s.mkv"},   // an end beyond the file stands
        {150, 0, 100, 0, "t_cut_00h02m30s-00h01m40s.mkv"},      // nothing left: length 0
    };
    for (const Case& c : cases) {
        SplitOptions o;
        o.input = "t.mkv";
        o.mode = "trim";
        o.start = c.start;
        o.end = c.end;
        const JobPlan p = plan_split(o, c.duration, "");
        EXPECT_EQ(p.output, c.name);
        EXPECT_DOUBLE_EQ(p.total, c.length) << c.name;
        // In copy mode the head is followed by -ss, the start, -i, the input and -to, so index 5
        // past the head is the length, written with three decimals.
        EXPECT_EQ(p.args[test::kPlanHead.size() + 5], fmt::format("{:.3f}", c.length)) << c.name;
    }
}

// A nonzero piece count wins over piece seconds: 100.2 s in 3 pieces is 33.4, rounded up to 34.
// Only a lowercase .mp4 selects the mp4 container. Other extensions, .MP4 included, get matroska,
// while the pattern keeps the source's own extension. A name with no extension, such as clip or
// .hidden, gets .mp4.
TEST(PlanSplit, PiecesTakeTheirLengthNameAndContainerFromTheRequestAndTheFile) {
    struct Case {
        std::string input, mode;
        std::uint32_t count;
        std::uint64_t seconds;
        double duration;
        std::string piece, pattern, container;
    };
    const std::vector<Case> cases = {
        {"/v/clip.mp4", "segment", 3, 600, 100.2, "34", test::in_dir("/v/out", "clip_p%03d.mp4"), "mp4"},
        {"/v/clip.MP4", "", 0, 60, 100, "60", test::in_dir("/v/out", "clip_p%03d.MP4"), "matroska"},
        {"/v/clip", "Trim", 3, 0, 0, "1", test::in_dir("/v/out", "clip_p%03d.mp4"),
         "mp4"},  // no duration, 0 s: 1 s pieces
        {"/v/.hidden", "segment", 0, 5, 10, "5", test::in_dir("/v/out", ".hidden_p%03d.mp4"), "mp4"},
        {"/v/a.b.flv", "segment", 2, 600, 1e300, "18446744073709551615",
         test::in_dir("/v/out", "a.b_p%03d.flv"), "matroska"},
        {"/v/a%dz.m%p4", "segment", 0, 5, 10, "5", test::in_dir("/v/out", "a%%dz_p%03d.m%%p4"), "matroska"},
    };
    for (const Case& c : cases) {
        SplitOptions o;
        o.input = c.input;
        o.mode = c.mode;
        o.pieceCount = c.count;
        o.pieceSeconds = c.seconds;
        // Mode text other than "trim", such as "" or "Trim", gives segments. With no duration and
        // 0 seconds the piece length is 1. 1e300 s in 2 pieces saturates at the largest u64. A '%'
        // in the name is doubled, so %03d stays the pattern's only placeholder.
        const JobPlan p = plan_split(o, c.duration, "/v/out");
        EXPECT_EQ(p.args, test::with_plan_head({"-i", c.input, "-c", "copy", "-map", "0", "-f", "segment",
                                                "-segment_time", c.piece, "-reset_timestamps", "1",
                                                "-segment_format", c.container, c.pattern}));
        EXPECT_EQ(p.output, "/v/out");
        EXPECT_EQ(p.sub, "按 " + c.piece + " 秒分段");
        // The total is the duration passed in, whatever the piece length.
        EXPECT_EQ(p.total, c.duration);
    }
}

class Split : public test::StateFixture {
protected:
    void SetUp() override { LUMIVEX_NEEDS_REAL_FFMPEG(); }
    // Sends the options under the "opts" key the command reads.
    json split(const json& opts) { return ok("split", {{"opts", opts}}); }
    std::vector<fs::path> files_in(const fs::path& dir) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
        // directory_iterator yields entries in no set order, so they are sorted before being
        // compared with an expected list.
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir_;
};

TEST_F(Split, EqualPiecesByCountAndByLength) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "直播 片段.mp4");
    // The roughly 4-second clip in 2 pieces gives 2-second pieces, which the sub text names.
    const json rec =
        split({{"input", clip.string()}, {"outDir", (dir_ / "by count").string()}, {"pieceCount", 2}});
    EXPECT_EQ(rec["kind"], "split");
    EXPECT_EQ(rec["title"], "直播 片段.mp4");
    // The answer is the new record in its starting state; the job goes on after the command
    // returns.
    EXPECT_EQ(rec["status"], "running");
    EXPECT_EQ(rec["message"], "准备中…");
    EXPECT_EQ(rec["sub"], "按 2 秒分段");
    EXPECT_EQ(rec["output"], (dir_ / "by count").string());
    const TaskRecord done = test::wait_for_end(state(), rec["id"]);
    EXPECT_EQ(done.status, "done");
    EXPECT_EQ(done.message, "完成");
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_EQ(files_in(dir_ / "by count"), (std::vector<fs::path>{dir_ / "by count/直播 片段_p000.mp4",
                                                                  dir_ / "by count/直播 片段_p001.mp4"}));
    EXPECT_NEAR(test::probe_duration(dir_ / "by count/直播 片段_p000.mp4"), 2.0, 0.1);
    // A finished job leaves no id among the running tasks.
    EXPECT_TRUE(running_task_ids(state()).empty());

    // Pieces of one second, into the source's own folder when outDir is blank.
    const fs::path mkv_dir = dir_ / "mkv";
    fs::create_directories(mkv_dir);
    const fs::path mkv = test::copy_clip(test::short_clip(), mkv_dir / "clip.MKV");
    // An outDir of only spaces counts as blank, so pieces go beside the source. 1-second pieces
    // give p000 to p003, which with clip.MKV itself makes 5 files.
    const json rec2 = split({{"input", mkv.string()}, {"outDir", "  "}, {"pieceSeconds", 1}});
    EXPECT_EQ(test::wait_for_end(state(), rec2["id"]).status, "done");
    EXPECT_EQ(files_in(mkv_dir).size(), 5u);
    EXPECT_TRUE(fs::exists(mkv_dir / "clip_p003.MKV"));

    // A '%' in the folder or the name is a plain character of the pieces' names.
    const fs::path odd = test::copy_clip(test::short_clip(), dir_ / "a%dz.mp4");
    const json rec3 =
        split({{"input", odd.string()}, {"outDir", (dir_ / "100%").string()}, {"pieceCount", 2}});
    EXPECT_EQ(test::wait_for_end(state(), rec3["id"]).status, "done");
    EXPECT_EQ(files_in(dir_ / "100%"),
              (std::vector<fs::path>{dir_ / "100%" / "a%dz_p000.mp4", dir_ / "100%" / "a%dz_p001.mp4"}));
}

TEST_F(Split, RangeCutByCopyAndFrameExact) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "clip.mp4");
    const json copy =
        split({{"input", clip.string()}, {"outDir", ""}, {"mode", "trim"}, {"start", 1}, {"end", 3}});
    // With an empty outDir the cut lands in the source folder as clip_cut_<start>-<end>, and the
    // total is 3 - 1 = 2 seconds.
    EXPECT_EQ(copy["output"], (dir_ / "clip_cut_00h00m01s-00h00m03s.mp4").string());
    EXPECT_EQ(copy["total"], 2.0);
    EXPECT_EQ(test::wait_for_end(state(), copy["id"]).status, "done");
    EXPECT_NEAR(test::probe_duration(copy["output"].get<std::string>()), 2.0, 0.15);

    const json exact = split({{"input", clip.string()},
                              {"outDir", (dir_ / "exact").string()},
                              {"mode", "trim"},
                              {"start", 0.5},
                              {"end", 2},
                              {"precise", true}});
    const TaskRecord done = test::wait_for_end(state(), exact["id"]);
    EXPECT_EQ(done.status, "done") << done.message;
    // 2 - 0.5 = 1.5 seconds, read from the path the finished record reports.
    EXPECT_NEAR(test::probe_duration(done.output), 1.5, 0.1);
}

TEST_F(Split, RefusalsComeInOrderBeforeAnyRecordExists) {
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "clip.mp4");
    test::write_text(dir_ / "text.mp4", "no media here");
    test::write_text(dir_ / "blocker", "a file where the folder should be");
    struct Case {
        json opts;
        std::string error;
    };
    // A missing path and a folder both give the same refusal. An outDir under a plain file fails
    // when the folder is made, and the answer is the OS's own text.
    const std::vector<Case> cases = {
        {{{"input", (dir_ / "missing.mp4").string()}, {"outDir", ""}}, "源文件不存在"},
        {{{"input", dir_.path().string()}, {"outDir", ""}}, "源文件不存在"},
#ifdef _WIN32
        // Windows's own answer for a file in a folder's way: a path it does not find.
        {{{"input", clip.string()}, {"outDir", (dir_ / "blocker" / "sub").string()}},
         platform::os_error_text(platform::os_error(3))},
#else
        {{{"input", clip.string()}, {"outDir", (dir_ / "blocker" / "sub").string()}},
         "Not a directory (os error 20)"},
#endif
    };
    for (const Case& c : cases) {
        const CommandAnswer a = call("split", {{"opts", c.opts}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.error);
    }
    const CommandAnswer probe =
        call("split", {{"opts", {{"input", (dir_ / "text.mp4").string()}, {"outDir", ""}}}});
    // A file ffprobe cannot read is refused with ffprobe's own text.
    EXPECT_NE(probe.value.find("Invalid data found"), std::string::npos) << probe.value;

    // Malformed options fail in argument decoding, and the message names the field and the
    // expected type.
    EXPECT_EQ(call("split", {{"opts", {{"input", clip.string()}}}}).value,
              "invalid args `opts` for command `split`: missing field `outDir`");
    EXPECT_EQ(call("split", {{"opts", {{"input", clip.string()}, {"outDir", ""}, {"pieceCount", -1}}}}).value,
              "invalid args `opts` for command `split`: invalid value: integer `-1`, expected u32");

    {
        // ffprobe missing, then ffmpeg too.
        test::TempDir only;
        // PATH holds only ffmpeg, so the first call fails on ffprobe. Once ffmpeg is removed too,
        // the ffmpeg message comes instead, so ffmpeg is looked for before ffprobe.
        const fs::path ffmpeg = test::place_real_ffmpeg(only.path());
        test::ScopedEnv path("PATH", only.path().string());
        EXPECT_EQ(call("split", {{"opts", {{"input", clip.string()}, {"outDir", ""}}}}).value,
                  "未找到 ffprobe");
        fs::remove(ffmpeg);
        EXPECT_EQ(call("split", {{"opts", {{"input", clip.string()}, {"outDir", ""}}}}).value,
                  "未找到 FFmpeg，请先在【设置】中安装");
    }
    // None of the refused calls above left a task record.
    EXPECT_EQ(state().tasks.size(), 0u);
}

TEST_F(Split, AFailingRunEndsFailedWithFfmpegsText) {
    // ffprobe accepts the file; the fake ffmpeg does not.
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "clip.mp4");
    // The fake script prints the failure text and exits 1.
    const fs::path fake =
        test::install_fake_tool(dir_.path(), "ffmpeg", "err Conversion failed!\\n\nexit 1\n");
    {
        // config is guarded by config_mu, so the path is set under that lock.
        std::lock_guard lock(state().config_mu);
        state().config.ffmpegPath = fake.string();
    }
    // ffprobe from the real tools' folder.
    test::ScopedEnv path("PATH", platform::path_from_utf8(test::real_tool("ffprobe")).parent_path().string());
    const json rec = split({{"input", clip.string()}, {"outDir", ""}});
    const TaskRecord done = test::wait_for_end(state(), rec["id"]);
    EXPECT_EQ(done.status, "failed");
    // The record's message is the tool's text without the trailing newline.
    EXPECT_EQ(done.message, "Conversion failed!");
}

}  // namespace
}  // namespace lumivex
