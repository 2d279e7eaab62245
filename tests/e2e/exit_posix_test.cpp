#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "platform/child_process.hpp"
#include "support/headless_driver.hpp"
#include "support/process_alive.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class Exit : public ::testing::Test {
protected:
    test::HeadlessDriver start() { return test::HeadlessDriver({test::data_home_entry(home_.path())}); }

    // A split whose ffmpeg never ends by itself: it notes its pid and sleeps.
    int start_endless_job(test::HeadlessDriver& app) {
        const fs::path tools = media_.path() / "tools";
        fs::create_directories(tools);
        test::write_program(tools / "ffmpeg",
                            "echo $$ > '" + (media_ / "ffmpeg.pid").string() + "'\nexec sleep 60");
        fs::create_symlink("/usr/bin/ffprobe", tools / "ffprobe");
        EXPECT_TRUE(app.call("set_ffmpeg_path", {{"path", tools.string()}}).contains("ok"));
        const fs::path clip = test::copy_clip(test::short_clip(), media_ / "clip.mp4");
        const json started =
            app.call("split", {{"opts", {{"input", clip.string()}, {"outDir", ""}, {"pieceCount", 2}}}});
        if (!started.contains("ok")) {
            ADD_FAILURE() << started;
            return 0;
        }
        task_ = started["ok"]["id"];
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (test::read_text(media_ / "ffmpeg.pid").empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        return std::stoi("0" + test::read_text(media_ / "ffmpeg.pid"));
    }

    test::TempDir home_;
    test::TempDir media_;
    std::string task_;
};

TEST_F(Exit, TheRequestsToEndTakeTheNormalExitPath) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        auto app = start();
        EXPECT_EQ(app.call("list_tasks")["ok"], json::array());
        ::kill(app.pid(), sig);
        EXPECT_EQ(app.wait_for_exit(), 0) << strsignal(sig);
    }
}

TEST_F(Exit, ASigtermStopsTheRunningJobBeforeTheProgramEnds) {
    auto app = start();
    const int ffmpeg = start_endless_job(app);
    ASSERT_GT(ffmpeg, 0);
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    std::string last;
    for (const json& e : app.events("task:update")) {
        if (e["id"] == task_) last = e["status"];
    }
    EXPECT_EQ(last, "stopped");
    EXPECT_TRUE(test::ends_within(ffmpeg, 10s));
}

TEST_F(Exit, AReaderOfTheOutputThatGoesAwayDoesNotEndTheProgram) {
    SpawnOptions options;
    options.program = LUMIVEX_HEADLESS_BIN;
    options.environment = std::vector<std::string>{test::data_home_entry(home_.path()), "PATH=/usr/bin:/bin"};
    options.pipe_stdin = true;
    options.pipe_stderr = false;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    (*child)->take_stdout().reset();
    auto in = (*child)->take_stdin();
    for (int i = 0; i < 3; ++i) in->write_all("{\"id\":1,\"cmd\":\"list_tasks\"}\n");
    in.reset();
    const auto status = (*child)->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace lumivex
