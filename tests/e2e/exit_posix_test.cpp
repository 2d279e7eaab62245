#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "platform/child_process.hpp"
#include "state/monitor.hpp"
#include "state/paths.hpp"
#include "support/fake_live_site.hpp"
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

// A site that takes every request and never answers (each would wait 25 s for its time-out):
// neither way of ending waits for it while the monitor's pass and a command's check ask it.
TEST_F(Exit, TheEndDoesNotWaitForASiteThatNeverAnswers) {
    test::FakeLiveSite site;
    site.hang("/");
    site.hang(std::string(test::FakeLiveSite::kEntryPath));
    std::vector<Monitor> list(3);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].id = "m" + std::to_string(i);
        list[i].webRid = std::to_string(910000 + i);
        list[i].status = "unknown";
    }
    fs::create_directories(home_.path() / kBundleId);
    test::write_text(home_.path() / kBundleId / "monitors.json", monitors_to_pretty_json(list));
    for (const bool by_signal : {false, true}) {
        const std::size_t asked_before = site.requests().size();
        test::HeadlessDriver app({test::data_home_entry(home_.path()), "LUMIVEX_SITE_ROOT=" + site.root(),
                                  "LUMIVEX_TIME_SCALE=20"});
        const int check = app.send("check_all_monitors");
        // The loop's pass (after its first pause) and the command's wait for it: a request hangs.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (site.requests().size() == asked_before && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_GT(site.requests().size(), asked_before);
        const auto ending = std::chrono::steady_clock::now();
        if (by_signal) ::kill(app.pid(), SIGTERM);
        EXPECT_EQ(by_signal ? app.wait_for_exit() : app.finish(), 0) << by_signal;
        EXPECT_LT(std::chrono::steady_clock::now() - ending, 10s) << by_signal;
        EXPECT_TRUE(app.answer(check, 1s).contains("ok")) << by_signal;
    }
}

}  // namespace
}  // namespace lumivex
