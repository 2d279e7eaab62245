/*
 * Checks four pieces with a real ffmpeg and the state fixture: remuxing a TS clip to MP4, writing
 * the product side file's text, writing that side file, and how long reported product data stays
 * fresh. `remux_to_mp4` returns the path of the file to keep, the MP4 or the source, and logs a
 * warning each time it falls back. `product_info_text` must give sorted, indented UTF-8 with raw
 * data parsed as JSON or kept as text.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "detail/product_info.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "product/product_state.hpp"
#include "recorder/remux.hpp"
#include "runtime/clock.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

// A two-second TS test clip; each test copies it so every remux works on its own file.
fs::path ts_clip() { return test::media_clip("short.ts", test::test_source_args(2)); }

using Remux = test::StateFixture;

TEST_F(Remux, MakesAnMp4AndDeletesTheSourceOnlyAfterSuccess) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    test::TempDir dir;
    const fs::path ffmpeg = platform::path_from_utf8(test::real_tool("ffmpeg"));
    const fs::path src = test::copy_clip(ts_clip(), dir / "x.ts");
    // A file already at the target is replaced by the remux.
    test::write_text(dir / "x.mp4", "an older file in the way");
    // The last argument asks for the source to be deleted after success; with false below it
    // stays.
    EXPECT_EQ(remux_to_mp4(state(), ffmpeg, src, dir / "x.mp4", true), (dir / "x.mp4").string());
    EXPECT_FALSE(fs::exists(src));
    EXPECT_NEAR(test::probe_duration(dir / "x.mp4"), 2.0, 0.2);

    const fs::path kept = test::copy_clip(ts_clip(), dir / "k.ts");
    EXPECT_EQ(remux_to_mp4(state(), ffmpeg, kept, dir / "k.mp4", false), (dir / "k.mp4").string());
    EXPECT_TRUE(fs::exists(kept));
    // Success logs nothing, so the two log lines counted later come only from the two failures.
    EXPECT_TRUE(shell_->payloads("log").empty());

    // A source ffmpeg cannot read, or no ffmpeg at all: the source is the result and stays, and
    // a file at the target that ffmpeg never reached stays too.
    test::write_text(dir / "bad.ts", std::string(4096, 'z'));
    // 4096 'z' bytes are no media, so ffmpeg fails and the existing `bad.mp4` is left as it was.
    test::write_text(dir / "bad.mp4", "not ours");
    EXPECT_EQ(remux_to_mp4(state(), ffmpeg, dir / "bad.ts", dir / "bad.mp4", true),
              (dir / "bad.ts").string());
    EXPECT_TRUE(fs::exists(dir / "bad.ts"));
    EXPECT_EQ(test::read_text(dir / "bad.mp4"), "not ours");
    // The ffmpeg path names nothing, so the start fails and the source path is returned.
    EXPECT_EQ(remux_to_mp4(state(), dir / "no-ffmpeg", kept, dir / "k2.mp4", true), kept.string());
    EXPECT_TRUE(fs::exists(kept));
    // Each failure says why.
    const auto logs = shell_->payloads("log");
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& l : logs) {
        const auto j = nlohmann::json::parse(l);
        EXPECT_EQ(j["level"], "warn");
        EXPECT_TRUE(j["msg"].get<std::string>().starts_with("转封装 MP4 失败，已保留原文件：")) << l;
    }
    // The second warning comes from the missing ffmpeg and carries the start failure.
    EXPECT_NE(logs[1].find("启动 ffmpeg 失败: "), std::string::npos) << logs[1];
}

TEST(ProductInfoText, SortedPrettyUtf8WithRawAsJsonOrText) {
    // Keys come out sorted (`capturedAt`, `id`, `raw`, `title`, and `a` before `b` inside raw)
    // with two-space indenting.
    EXPECT_EQ(
        product_info_text("111111", "夏季 T恤", "2024-01-31 23:59:59", R"({"b":1,"a":[true,null,0.5]})"),
        "{\n"
        "  \"capturedAt\": \"2024-01-31 23:59:59\",\n"
        "  \"id\": \"111111\",\n"
        "  \"raw\": {\n"
        "    \"a\": [\n"
        "      true,\n"
        "      null,\n"
        "      0.5\n"
        "    ],\n"
        "    \"b\": 1\n"
        "  },\n"
        "  \"title\": \"夏季 T恤\"\n"
        "}");
    const auto parsed = [](const std::optional<std::string>& raw) {
        return nlohmann::json::parse(product_info_text("i", "t", "now", raw));
    };
    // Raw text that is not JSON is wrapped as `rawText`; blank or absent raw leaves no `raw` key.
    EXPECT_EQ(parsed("abc")["raw"], (nlohmann::json{{"rawText", "abc"}}));
    EXPECT_FALSE(parsed(" \n ").contains("raw"));
    EXPECT_FALSE(parsed(std::nullopt).contains("raw"));
    // Nesting too deep to write back safely is kept as text, not lost and not a crash.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(parsed(deep)["raw"]["rawText"], deep);
}

class SideFileTest : public test::StateFixture {};

TEST_F(SideFileTest, TakesTheRawDataGivenAndReportsItsErrors) {
    const fs::path out = home_.path() / "new" / "folder";
    const auto written = write_product_info(out, "111111----A", "111111", "A", R"({"k":"v"})");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, (out / "111111----A.json").string());
    const auto info = nlohmann::json::parse(test::read_text(out / "111111----A.json"));
    EXPECT_EQ(info["raw"], (nlohmann::json{{"k", "v"}}));

    // The raw data the recording passes on is fresh: 20 s after the report there is none.
    set_time_scale(20);
    set_product_state(state(), "r1", "111111", "A", R"({"k":"v"})");
    EXPECT_EQ(current_product_raw(state(), "r1"), R"({"k":"v"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(current_product_raw(state(), "r1"), std::nullopt);
    set_time_scale(1);

    // A plain file blocks making `file/sub`, and a folder named `d.json` blocks writing the side
    // file.
    test::write_text(home_.path() / "file", "");
    const auto no_dir = write_product_info(home_.path() / "file" / "sub", "s", "1", "t", std::nullopt);
    ASSERT_FALSE(no_dir.ok());
    EXPECT_TRUE(no_dir.error().starts_with("创建输出目录失败（")) << no_dir.error();
    fs::create_directory(out / "d.json");
    const auto no_file = write_product_info(out, "d", "1", "t", std::nullopt);
    ASSERT_FALSE(no_file.ok());
    EXPECT_TRUE(no_file.error().starts_with("写入商品 JSON 失败（")) << no_file.error();
}

}  // namespace
}  // namespace lumivex
