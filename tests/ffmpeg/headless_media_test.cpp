#include <gtest/gtest.h>

#include "ffmpeg/archive_builder.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/test_http_server.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The final "task:update" of a job, once it came.
json final_update(test::HeadlessDriver& app, const std::string& id) {
    json e = app.final_task_update(id);
    EXPECT_FALSE(e.is_null()) << "no final update for " << id;
    return e;
}

TEST(HeadlessMedia, TheSixCommandsOnRealFiles) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    test::TempDir home;
    test::TempDir media;
    const std::string zip = test::make_archive(test::fake_build());
    test::TestHttpServer server([&](httplib::Server& s) {
        s.Get("/dl/ffmpeg.zip", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(zip, "application/zip");
        });
        s.Get("/dl/ffmpeg.zip.sha256", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(test::sha256_hex(zip) + "  ffmpeg.zip\n", "text/plain");
        });
    });
    // The real tools on PATH, and nothing where the lookup looks before it.
    const std::string ffmpeg = test::real_tool("ffmpeg");
    test::HeadlessDriver app(
        {test::data_home_entry(home.path()), "LUMIVEX_FFMPEG_SOURCES=" + server.url("/dl/ffmpeg.zip"),
#ifdef _WIN32
         "PATH=" + platform::path_text(platform::path_from_utf8(ffmpeg).parent_path())});
#else
         "PATH=/usr/bin:/bin"});
#endif

    json status = app.call("ffmpeg_status")["ok"];
    EXPECT_EQ(status["path"], ffmpeg);
    EXPECT_TRUE(status["version"].get<std::string>().starts_with("ffmpeg version")) << status;

    const fs::path clip = test::copy_clip(test::short_clip(), media / "直播 片段.mp4");
    EXPECT_EQ(app.call("probe_media", {{"path", clip.string()}})["ok"]["height"], 120);

    const json remux = app.call(
        "transcode",
        {{"opts",
          {{"input", clip.string()}, {"output", ""}, {"mode", "remux"}, {"deleteSource", false}}}})["ok"];
    EXPECT_EQ(final_update(app, remux["id"])["status"], "done");
    EXPECT_TRUE(fs::exists(media / "直播 片段_remux.mp4"));

    const json split = app.call(
        "split",
        {{"opts",
          {{"input", clip.string()}, {"outDir", (media / "pieces").string()}, {"pieceCount", 2}}}})["ok"];
    EXPECT_EQ(final_update(app, split["id"])["status"], "done");
    EXPECT_TRUE(fs::exists(media / "pieces/直播 片段_p001.mp4"));
#ifdef _WIN32
    EXPECT_EQ(app.finish(), 0);
    GTEST_SKIP() << "the fake ffmpeg build below holds shell scripts, which Windows cannot start: the "
                    "installer through the program is untested here";
#endif

    EXPECT_EQ(app.call("set_ffmpeg_path", {{"path", "/nowhere/ffmpeg"}})["ok"]["ffmpegPath"],
              "/nowhere/ffmpeg");
    EXPECT_EQ(app.call("install_ffmpeg")["ok"], nullptr);
    const auto events = app.wait_events("ffmpeg:download", 4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3]["message"], "FFmpeg 安装完成：ffmpeg version test-build");
    status = app.call("ffmpeg_status")["ok"];
    EXPECT_TRUE(status["downloaded"].get<bool>()) << status;
    EXPECT_EQ(status["path"], (home.path() / "com.orvath.lumivex" / "bin" / "ffmpeg").string());
    EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace lumivex
