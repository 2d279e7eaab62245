/*
 * Tests how ffprobe output becomes a MediaInfo. format_fps turns an "a/b" rate into two decimals,
 * read_probe_report picks fields out of a parsed report and gives defaults for anything missing or
 * of the wrong JSON type, and media_info_json writes the result with its keys in a fixed order.
 * The Probe fixture then drives the "probe_media" command against a real clip, against paths
 * ffprobe rejects, against fake ffprobe scripts, against a program that cannot start and against a
 * PATH with no ffprobe.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/media_probe.hpp"
#include "support/fake_tool.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Only a fraction with a numeric numerator and a positive denominator is converted, so 30000/1001
// gives 29.97. Text of 0/0, a bare number, a third slash, a non-numeric part or a trailing space
// comes back unchanged. A leading '+' or an exponent still reads as a number, so 1e2/4 is 100/4 =
// 25.00.
TEST(FormatFps, FractionsToTwoDecimalsOtherTextsUnchanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"30000/1001", "29.97"},
        {"25/1", "25.00"},
        {"0/0", "0/0"},
        {"", ""},
        {"30", "30"},
        {"1/-2", "1/-2"},
        {"x/1", "x/1"},
        {"2997/100/1", "2997/100/1"},
        {"+50/2", "25.00"},
        {"1e2/4", "25.00"},
        {"15/2 ", "15/2 "},
    };
    for (const auto& [rate, fps] : cases) EXPECT_EQ(format_fps(rate), fps) << rate;
}

TEST(ProbeReport, MissingOrOddMembersTakeTheirDefaults) {
    test::TempDir dir;
    const fs::path file = dir / "a.mp4";
    // The file holds 1234 bytes, so the size the report cannot give can be checked against the
    // file's own length.
    test::write_text(file, std::string(1234, 'x'));

    // Numbers given as JSON numbers instead of strings count as missing; N/A as well.
    MediaInfo m = read_probe_report(json::parse(R"({"format":{"duration":"N/A","size":"N/A","bit_rate":5000,
        "format_long_name":7},"streams":[
          {"codec_type":"Video","codec_name":"bad","width":1,"height":1},
          {"codec_type":"video","codec_name":"mjpeg","width":0,"height":0,"r_frame_rate":"90000/1"},
          {"codec_type":"video","codec_name":"h264","width":1280,"height":720.0,"r_frame_rate":"30000/1001"},
          {"codec_type":"video","codec_name":"hevc","width":640,"height":360},
          {"codec_type":"audio"},
          {"codec_type":"audio","codec_name":"mp3"},
          {"codec_name":"x"}, 5]})"),
                                    file.string());
    EXPECT_EQ(m.path, file.string());
    // "N/A" is not a number, so the duration stays 0.
    EXPECT_EQ(m.duration, 0);
    EXPECT_EQ(m.size, 1234u);  // the file's own length
    EXPECT_EQ(m.bitrate, 0u);
    EXPECT_EQ(m.format, "");
    // The stream without a width gave way to the first one with a width.
    EXPECT_EQ(m.vcodec, "h264");
    EXPECT_EQ(m.width, 1280u);
    // 720.0 is a JSON float rather than an integer, so the height is 0 even though the width from
    // the same stream is kept.
    EXPECT_EQ(m.height, 0u);
    EXPECT_EQ(m.fps, "29.97");
    // An audio stream without a codec name leaves room for a later one.
    EXPECT_EQ(m.acodec, "mp3");

    m = read_probe_report(json::parse(R"({"format":{"duration":"inf","size":"+42","bit_rate":"128000",
        "format_long_name":"QuickTime / MOV"},"streams":[{"codec_type":"audio","codec_name":"aac"}]})"),
                          (dir / "missing.mp4").string());
    // "+42" reads as 42, so a size given in the report is used even when the file does not exist.
    EXPECT_EQ(m.size, 42u);
    EXPECT_EQ(m.bitrate, 128000u);
    EXPECT_EQ(m.acodec, "aac");
    EXPECT_EQ(m.width, 0u);
    EXPECT_EQ(m.vcodec, "");
    EXPECT_EQ(m.fps, "");
    // An "inf" duration is written as JSON null, and the keys follow the MediaInfo order: path,
    // duration, size, width, height, vcodec, acodec, fps, bitrate, format.
    EXPECT_EQ(media_info_json(m),
              R"({"path":)" + json((dir / "missing.mp4").string()).dump() +
                  R"(,"duration":null,"size":42,"width":0,"height":0,"vcodec":"","acodec":"aac","fps":"",)"
                  R"("bitrate":128000,"format":"QuickTime / MOV"})");

    // No file and no size: 0.
    EXPECT_EQ(read_probe_report(json::parse("[]"), (dir / "missing.mp4").string()).size, 0u);
}

class Probe : public test::StateFixture {
protected:
    void SetUp() override { LUMIVEX_NEEDS_REAL_FFMPEG(); }
    test::TempDir dir_;
};

TEST_F(Probe, ReportsARealClipThroughTheCommand) {
    // The name mixes non-ASCII text with a space, so the command's path handling is tested beyond
    // plain ASCII.
    const fs::path clip = test::copy_clip(test::short_clip(), dir_ / "直播 片段.mp4");
    const json info = ok("probe_media", {{"path", clip.string()}});
    EXPECT_EQ(info["path"], clip.string());
    EXPECT_NEAR(info["duration"].get<double>(), 4.0, 0.1);
    EXPECT_EQ(info["size"], fs::file_size(clip));
    EXPECT_EQ(info["width"], 160);
    EXPECT_EQ(info["height"], 120);
    EXPECT_EQ(info["vcodec"], "h264");
    EXPECT_EQ(info["acodec"], "aac");
    EXPECT_EQ(info["fps"], "25.00");
    EXPECT_GT(info["bitrate"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(info["format"], "QuickTime / MOV");
    // Declared order.
    EXPECT_TRUE(call("probe_media", {{"path", clip.string()}}).value.starts_with(R"({"path":)"));
}

TEST_F(Probe, FailuresGiveFfprobesTextOrOurs) {
    // A missing file, a folder and a file that is no media: ffprobe's own words.
    for (const fs::path& p : {dir_ / "missing.mp4", dir_.path(), dir_ / "notes.mp4"}) {
        // Only notes.mp4 is given contents; the other two paths stay a missing file and a folder.
        if (p.filename() == "notes.mp4") test::write_text(p, "just some text");
        const CommandAnswer a = call("probe_media", {{"path", p.string()}});
        ASSERT_FALSE(a.ok) << p;
        EXPECT_NE(a.value.find(p.string()), std::string::npos) << a.value;
    }

    // A probe that fails silently, one that writes no JSON, one that cannot start.
    fs::path fake = test::install_fake_tool(dir_.path(), "ffprobe", "exit 1\n");
    // A probe that exits 1 with no output yields an empty error string.
    EXPECT_EQ(probe_file(fake, "x.mp4").error(), "");
    fake = test::install_fake_tool(dir_.path(), "ffprobe", "out not json\\n\n");
    EXPECT_TRUE(probe_file(fake, "x.mp4").error().starts_with("解析 ffprobe 输出失败: "))
        << probe_file(fake, "x").error();
    // A program path that does not exist fails at launch, and the message joins the fixed prefix
    // with the system's text for ENOENT.
    EXPECT_EQ(probe_file(dir_ / "none", "x.mp4").error(),
              "ffprobe 启动失败: " + platform::os_error_text(platform::os_error(ENOENT)));

    // PATH points at a folder that does not exist, so the command finds no ffprobe and answers
    // with its fixed message.
    test::ScopedEnv no_path("PATH", dir_.path().string() + "/empty");
    EXPECT_EQ(call("probe_media", {{"path", "x.mp4"}}).value, "未找到 ffprobe，请先安装 FFmpeg");
}

}  // namespace
}  // namespace lumivex
