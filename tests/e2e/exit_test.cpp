// What a program that was killed leaves running (nothing it started), and an end that no process
// its ffmpeg started holds up.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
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

// lumivex-headless recording into `out_` with a fake ffmpeg that notes its pid first, then follows
// the rest of its script.
class FakeFfmpegRecording : public ::testing::Test {
protected:
    // Starts the program and a recording; the fake ffmpeg's pid, or -1 when it did not start.
    int start(const std::string& script) {
        const fs::path pid_file = tools_ / "ffmpeg.pid";
        test::install_fake_tool(tools_.path(), "ffmpeg", test::pid_line(pid_file) + script);
        app_.emplace(std::vector<std::string>{test::data_home_entry(home_.path()),
                                              "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"});
        EXPECT_TRUE(app_->call("save_config", {{"cfg", {{"outDir", out_.path().string()}}}}).contains("ok"));
        EXPECT_TRUE(app_->call("set_ffmpeg_path", {{"path", tools_.path().string()}}).contains("ok"));
        const json started = app_->call(
            "start_record", {{"opts", {{"input", "400001"}, {"streamUrl", "http://127.0.0.1:9/live.flv"}}}});
        EXPECT_TRUE(started.contains("ok")) << started;
        return test::wait_for_pid(pid_file);
    }

    test::TempDir home_;
    test::TempDir tools_;
    test::TempDir out_;
    std::optional<test::HeadlessDriver> app_;
};

using KilledProgram = FakeFfmpegRecording;
using EndOfInput = FakeFfmpegRecording;

TEST_F(KilledProgram, TheFfmpegOfItsRecordingEndsWithIt) {
    // An ffmpeg that never ends by itself.
    const int ffmpeg = start("sleep 60000\n");
    ASSERT_GT(ffmpeg, 0) << "the recording's ffmpeg did not start";
    ASSERT_TRUE(test::process_alive(ffmpeg));

    app_->kill();
    EXPECT_EQ(app_->wait_for_exit(), -9);
    EXPECT_TRUE(test::ends_within(ffmpeg, 10s));
}

TEST_F(EndOfInput, EndsTheProgramThoughAProcessItsFfmpegStartedHoldsTheFfmpegsPipes) {
    // An ffmpeg that leaves a process holding its output (for a minute) and ends when asked to.
    const fs::path holder_pid = tools_ / "holder.pid";
    ASSERT_GT(start("keep-open " + platform::path_text(holder_pid) + "\non-interrupt 0\nsleep 60000\n"), 0)
        << "the recording's ffmpeg did not start";
    const int holder = test::wait_for_pid(holder_pid);
    ASSERT_GT(holder, 0);

    EXPECT_EQ(app_->finish(), 0);
    // The program did not wait for the holder to let go (which, on Windows, ends with it).
    EXPECT_FALSE(fs::exists(fs::path(holder_pid) += ".released"));
    test::end_process(holder);
}

}  // namespace
}  // namespace lumivex
