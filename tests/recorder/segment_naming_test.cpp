#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg_args.hpp"
#include "platform/file_io.hpp"
#include "recorder/record_job.hpp"
#include "recorder/record_loop.hpp"
#include "recorder/segment_naming.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

TEST(CleanFileName, CleansTrimsCollapsesAndCuts) {
    const std::string nickname41 = [] {
        std::string s;
        for (int i = 0; i < 41; ++i) s += "主";
        return s;
    }();
    const struct {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"  ..a:b*c..  ", 40, "a_b_c"},
        {"", 40, "live"},
        {" . . ", 40, "live"},
        {"a    b", 40, "a b"},
        {"a\tb\nc\rd", 40, "a_b_c_d"},
        {"\\/:*?\"<>|", 40, "_________"},
        {"\u3000名字\u3000", 40, "名字"},
        {nickname41, 40, nickname41.substr(0, 120)},
        {"abc d", 4, "abc "},  // nothing is trimmed after the cut
        // Windows device names, any case, also before an extension.
        {"CON", 40, "CON_"},
        {"nul", 40, "nul_"},
        {"Com1", 40, "Com1_"},
        {"lpt9.x", 40, "lpt9_.x"},
        {"COM0", 40, "COM0"},
        {"CONSOLE", 40, "CONSOLE"},
        {"con.", 40, "con_"},
        // Text that would turn a name around or colour a terminal: each control becomes "_".
        {"a\u202Eb\u202Ac\u2066d\u2069e", 40, "a_b_c_d_e"},
        {"x\u202B\u202C\u202D\u2067\u2068y", 40, "x_____y"},
        {"\x1b[31m红\x1b[0m", 40, "_红_"},
        {"a\x1b]0;title\x07"
         "b",
         40, "a_b"},
        {"a\x1b\x1b", 40, "a__"},
        {"c\u0085\u009Bd", 40, "c__d"},
        {"\u2065\u2070", 40, "\u2065\u2070"},  // beside the controls
        // Direction marks, and the code points a path's text reads as bytes 0x80-0xFF.
        {"a\u200Eb\u200Fc\u061Cd", 40, "a_b_c_d"},
        {"\uEF80\uEF9B2J\uEFFF", 40, "__2J_"},
        {"\u200D\u2010\uEF7F\uF000", 40, "\u200D\u2010\uEF7F\uF000"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in, c.max), c.out) << c.in;
}

TEST(ProductLabel, JoinsTheCleanedParts) {
    EXPECT_EQ(product_label("1234567", "夏季 T恤/白色"), "1234567----夏季 T恤_白色");
    EXPECT_EQ(product_label("1234567", ""), "1234567");
    EXPECT_EQ(product_label("", " 夏季 "), "夏季");
    EXPECT_EQ(product_label(" . ", ""), "未识别商品");
    EXPECT_EQ(product_label(std::string(45, '9'), std::string(55, 'x')),
              std::string(40, '9') + "----" + std::string(50, 'x'));
}

TEST(SegmentBaseName, NumbersPartsAndProductRuns) {
    const std::string ts = "20240131_235959";
    NamingState plain;
    EXPECT_EQ(segment_base_name(plain, "主播", false, 1, std::nullopt, ts), "主播_20240131_235959");
    EXPECT_EQ(segment_base_name(plain, "主播", false, 2, std::nullopt, ts), "主播_20240131_235959_p2");

    NamingState naming;
    const CurrentProduct a{"111111", "A"};
    const CurrentProduct b{"222222", "B"};
    EXPECT_EQ(segment_base_name(naming, "n", true, 1, a, ts), "111111----A");
    EXPECT_EQ(segment_base_name(naming, "n", true, 2, a, ts), "111111----A_p2");
    EXPECT_EQ(segment_base_name(naming, "n", true, 3, a, ts), "111111----A_p3");
    EXPECT_EQ(segment_base_name(naming, "n", true, 4, b, ts), "222222----B");
    EXPECT_EQ(segment_base_name(naming, "n", true, 5, std::nullopt, ts), "n_未识别商品_20240131_235959");
    EXPECT_EQ(naming.product_run, 0u);
    EXPECT_EQ(segment_base_name(naming, "n", true, 6, a, ts), "111111----A");
    // A product called like a device still names a usable file.
    EXPECT_EQ(segment_base_name(naming, "n", true, 7, CurrentProduct{"AUX", ""}, ts), "AUX_");
}

// The stem take_stem chooses.
std::string taken(const std::filesystem::path& dir, std::string_view base, std::string_view container) {
    return take_stem(dir, base, container).stem;
}

TEST(TakeStem, TestsEveryExtensionAndNeverReusesAName) {
    test::TempDir dir;
    test::write_text(dir / "x.ts", "");
    EXPECT_EQ(taken(dir.path(), "x", "flv"), "x_2");
    std::filesystem::create_directory(dir / "y.mkv");  // any kind of entry counts
    EXPECT_EQ(taken(dir.path(), "y", "ts"), "y_2");
    const TakenStem z = take_stem(dir.path(), "z", "ts");
    EXPECT_EQ(z.stem, "z");
    // Taken at once, by a file the caller can tell from any other put under its name.
    const auto made = platform::file_facts(dir / "z.ts");
    ASSERT_TRUE(made.ok() && made->has_value());
    EXPECT_EQ(z.made, (*made)->identity);

    // Past _199 the search goes on instead of overwriting _200.
    test::write_text(dir / "w.flv", "");
    for (int i = 2; i <= 200; ++i) test::write_text(dir / ("w_" + std::to_string(i) + ".mp4"), "");
    EXPECT_EQ(taken(dir.path(), "w", "ts"), "w_201");
}

TEST(TakeStem, OnlyANameWithoutItsFileIsHeldAndAStaleEmptyFileTakesNone) {
    test::TempDir dir;
    // Recordings naming their segments at the same moment each get a name of their own.
    std::vector<std::string> stems(8);
    std::vector<std::thread> takers;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        takers.emplace_back([&, i] { stems[i] = taken(dir.path(), "same", i % 2 ? "ts" : "flv"); });
    }
    for (auto& t : takers) t.join();
    std::sort(stems.begin(), stems.end());
    EXPECT_EQ(std::unique(stems.begin(), stems.end()), stems.end());

    // The file guards the name; once it is gone, so is the name's hold.
    EXPECT_EQ(taken(dir.path(), "v", "ts"), "v");
    std::filesystem::remove(dir / "v.ts");
    EXPECT_EQ(taken(dir.path(), "v", "flv"), "v");

    // A name whose file cannot be made (its folder is missing) is held until given back.
    const std::filesystem::path missing = dir / "missing";
    const TakenStem held = take_stem(missing, "u", "ts");
    EXPECT_EQ(held.stem, "u");
    EXPECT_EQ(held.made, std::nullopt);
    EXPECT_EQ(taken(missing, "u", "ts"), "u_2");
    release_stem(missing, "u");
    release_stem(missing, "u_2");
    EXPECT_EQ(taken(missing, "u", "ts"), "u");
    release_stem(missing, "u");

    // An empty file left by a run killed before its ffmpeg wrote anything: once it is minutes old,
    // the name is used again; a file with data, or a fresh empty one, still takes it.
    const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    test::write_text(dir / "s.ts", "");
    std::filesystem::last_write_time(dir / "s.ts", hour_ago);
    test::write_text(dir / "d.flv", "x");
    std::filesystem::last_write_time(dir / "d.flv", hour_ago);
    test::write_text(dir / "f.ts", "");
    EXPECT_EQ(taken(dir.path(), "s", "flv"), "s");
    EXPECT_FALSE(std::filesystem::exists(dir / "s.ts"));
    EXPECT_TRUE(std::filesystem::exists(dir / "s.flv"));
    EXPECT_EQ(taken(dir.path(), "d", "ts"), "d_2");
    EXPECT_EQ(taken(dir.path(), "f", "ts"), "f_2");
}

TEST(SegmentPaths, RemuxTargetKeepsTheStem) {
    const auto p = segment_paths("/out", "a.b_2", "ts", true);
    EXPECT_EQ(p.out_path, std::filesystem::path("/out/a.b_2.ts"));
    EXPECT_EQ(p.final_path, std::filesystem::path("/out/a.b_2.mp4"));
    const auto q = segment_paths("/out", "c", "flv", false);
    EXPECT_EQ(q.final_path, q.out_path);
}

TEST(SegmentArgs, FollowTheStreamAndContainer) {
    // The recordings of every source and container are tested end to end (headless_record_test);
    // here the rules those cannot show.
    RecordJob job;
    job.user_agent = "UA";
    job.referer = "https://live.example/";
    job.container = "mp4";
    job.segment_seconds = 1800;
    const auto hls = segment_args(job, "http://h/x.m3u8?a=1", "/o/x.mp4");
    std::vector<std::string> head = {"-reconnect",           "1", "-reconnect_streamed", "1",
                                     "-reconnect_delay_max", "5"};
    const std::vector<std::string> run = ffmpeg_run_args();
    head.insert(head.end(), run.begin(), run.end());
    ASSERT_GT(hls.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(hls.begin(), hls.begin() + static_cast<std::ptrdiff_t>(head.size())),
              head);
    const auto t = std::find(hls.begin(), hls.end(), "-t");
    ASSERT_LT(t + 1, hls.end());
    EXPECT_EQ(t[1], "1800");
    EXPECT_EQ(std::find(hls.begin(), hls.end(), "Referer: https://live.example/\r\n")[-1], "-headers");

    job.container = "flv";
    job.segment_seconds = 0;
    const auto flv = segment_args(job, "http://h/x.M3U8", "/o/x.flv");
    EXPECT_EQ(flv.front(), "-hide_banner");  // the extension is compared as written
    EXPECT_EQ(std::find(flv.begin(), flv.end(), "-t"), flv.end());
    EXPECT_EQ(std::vector<std::string>(flv.end() - 4, flv.end()),
              (std::vector<std::string>{"-f", "flv", "-y", "/o/x.flv"}));
}

TEST(DurationText, HoursGrowPastTwoDigits) {
    EXPECT_EQ(duration_text(3725.9), "01:02:05");
    EXPECT_EQ(duration_text(360000), "100:00:00");
    EXPECT_EQ(duration_text(-3), "00:00:00");
    EXPECT_EQ(duration_text(1e300), "5124095576030431:00:15");
}

}  // namespace
}  // namespace lumivex
