// What a program that was killed leaves running: nothing it started.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_tool.hpp"
#include "support/headless_driver.hpp"
#include "support/process_alive.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(KilledProgram, TheFfmpegOfItsRecordingEndsWithIt) {
    test::TempDir home;
    test::TempDir tools;
    test::TempDir out;
    const fs::path pid_file = tools / "ffmpeg.pid";
    // An ffmpeg that never ends by itself: it notes its pid and sleeps.
    test::install_fake_tool(tools.path(), "ffmpeg", test::pid_line(pid_file) + "sleep 60000\n");
    test::HeadlessDriver app({test::data_home_entry(home.path()), "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"});
    ASSERT_TRUE(app.call("save_config", {{"cfg", {{"outDir", out.path().string()}}}}).contains("ok"));
    ASSERT_TRUE(app.call("set_ffmpeg_path", {{"path", tools.path().string()}}).contains("ok"));
    const json started = app.call(
        "start_record", {{"opts", {{"input", "400001"}, {"streamUrl", "http://127.0.0.1:9/live.flv"}}}});
    ASSERT_TRUE(started.contains("ok")) << started;

    const int ffmpeg = test::wait_for_pid(pid_file);
    ASSERT_GT(ffmpeg, 0) << "the recording's ffmpeg did not start";
    ASSERT_TRUE(test::process_alive(ffmpeg));

    app.kill();
    EXPECT_EQ(app.wait_for_exit(), -9);
    EXPECT_TRUE(test::ends_within(ffmpeg, 10s));
}

}  // namespace
}  // namespace lumivex
