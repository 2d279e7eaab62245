#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg/job_runner.hpp"
#include "ffmpeg/job_runner_fixture.hpp"
#include "platform/platform.hpp"
#include "support/fake_tool.hpp"
#include "support/process_alive.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

TEST(ProgressParser, ReadsTheKnownKeysAndClosesABlockOnProgress) {
    struct Case {
        std::vector<std::string> lines;
        double total;
        double elapsed;
        std::uint64_t size;
        std::string speed;
        double progress;
    };
    const std::vector<Case> cases = {
        {{"out_time_us=5000000", "total_size=1234", "speed=1.5x"}, 10, 5, 1234, "1.5x", 0.5},
        // Without a total the progress stays 0 while the other figures move.
        {{"out_time_us=5000000", "total_size=99"}, 0, 5, 99, "", 0},
        // out_time_ms counts microseconds too; 0 and N/A keep the last figure.
        {{"out_time_ms=2500000", "out_time_us=0", "out_time_ms=N/A", "total_size=N/A"}, 5, 2.5, 0, "", 0.5},
        // Blanks around the key and the value; unknown keys and lines without '=' are skipped.
        {{" speed = 2.01x ", "  out_time_us =  30000000", "frame=12", "garbage", "total_size=+77"},
         20,
         30,
         77,
         "2.01x",
         1},
        {{"total_size=-5", "total_size=18446744073709551616", "out_time_us=1e6"}, 0, 1, 0, "", 0},
    };
    for (const Case& c : cases) {
        ProgressParser p(c.total);
        for (const std::string& l : c.lines) EXPECT_FALSE(p.feed(l)) << l;
        EXPECT_TRUE(p.feed("progress=whatever"));
        EXPECT_DOUBLE_EQ(p.elapsed(), c.elapsed) << c.lines[0];
        EXPECT_EQ(p.size(), c.size) << c.lines[0];
        EXPECT_EQ(p.speed(), c.speed) << c.lines[0];
        EXPECT_DOUBLE_EQ(p.progress(), c.progress) << c.lines[0];
    }
}

TEST(ErrorTail, KeepsTheLastSixtyLines) {
    ErrorTail kept;
    for (int i = 1; i <= 70; ++i) kept.add("line " + std::to_string(i));
    std::string expected;
    for (int i = 11; i <= 70; ++i) expected += (i > 11 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(kept.joined(), expected);
}

// Runs of the fake tool standing in for ffmpeg.
class JobRunner : public test::JobRunnerFixture {
protected:
    Result<JobRunEnd> run(const std::string& id, const std::string& script, double total = 0,
                          std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>()) {
        const fs::path ffmpeg = test::install_fake_tool(bin_.path(), "ffmpeg", script);
        return run_ffmpeg_job(state_ptr(), id, ffmpeg, {"-i", "in put.mp4"}, bin_ / "out.mkv", total, wake);
    }
};

TEST_F(JobRunner, SendsOneUpdatePerProgressBlockAndSucceedsOnExitZero) {
    const std::string id = insert_record();
    shell_->clear();
    const auto s = run(id,
                       "arg 2 in put.mp4\n"
                       "out out_time_us=1000000\\ntotal_size=100\\nspeed=1x\\nprogress=continue\\n\n"
                       "out out_time_ms=4000000\\r\\ntotal_size=400\\nspeed=2x\\nprogress=end\\n\n",
                       4);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(*s, JobRunEnd::finished);
    // Every block is in before the run returns, so the job's final update comes last.
    const auto u = updates();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0]["elapsed"], 1.0);
    EXPECT_EQ(u[0]["progress"], 0.25);
    EXPECT_EQ(u[1]["elapsed"], 4.0);
    EXPECT_EQ(u[1]["size"], 400);
    EXPECT_EQ(u[1]["speed"], "2x");
    EXPECT_EQ(u[1]["progress"], 1.0);
    EXPECT_EQ(u[1]["status"], "running");  // the reader never touches the status
}

TEST_F(JobRunner, OutputThatIsNotTextIsReadToItsEnd) {
    // ffmpeg echoes paths and servers' words, so bytes that are not UTF-8 come, here in bulk on
    // both pipes, beyond what a pipe holds: each is read to its end, or ffmpeg would block for good.
    const std::string id = insert_record();
    shell_->clear();
    const auto s = run(id,
                       "repeat 20000 out \\xff\\xfe=\\x80 progress\\n\n"
                       "repeat 20000 err [http] Opening '\\xc3(\\xff.flv' for reading\\n\n"
                       "repeat 20000 err x\n"
                       "err \\n\n"
                       "out out_time_us=2000000\\nprogress=end\\n\n"
                       "err in\\xff.flv: Invalid data found when processing input\\n\n"
                       "exit 1\n",
                       4);
    ASSERT_FALSE(s.ok());
    // The bad bytes replaced; the line of 20000 bytes before the last took the tail's whole
    // bound of 4000 and made way for it.
    EXPECT_EQ(s.error(), "in\uFFFD.flv: Invalid data found when processing input");
    const auto u = updates();
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(u.back()["elapsed"], 2.0);
}

TEST_F(JobRunner, FailureTextsByExitAndErrorOutput) {
    struct Case {
        std::string script;
        std::string error;
    };
    std::string seventy;
    std::string last_sixty;
    for (int i = 1; i <= 70; ++i) {
        seventy += "err err " + std::to_string(i) + "\\n\n";
        if (i > 10) last_sixty += (i > 11 ? "\n" : "") + ("err " + std::to_string(i));
    }
    const std::vector<Case> cases = {
        {"err   \\n\\n\nexit 1\n", "ffmpeg 退出码 1"},
        {"err in.mp4: Invalid data found when processing input\\n\nexit 1\n",
         "in.mp4: Invalid data found when processing input"},
        // Windows line ends are lines too.
        {"err  first\\r\\n\\r\\nsecond \\r\\n\nexit 3\n", " first\nsecond "},
        {seventy + "exit 1\n", last_sixty},
    };
    for (const Case& c : cases) {
        const auto s = run(insert_record(), c.script);
        ASSERT_FALSE(s.ok()) << c.script;
        EXPECT_EQ(s.error(), c.error) << c.script;
    }
}

TEST_F(JobRunner, AMissingFfmpegFailsToStart) {
    const auto s = run_ffmpeg_job(state_ptr(), insert_record(), bin_ / "missing", {}, bin_ / "out.mkv", 0,
                                  std::make_shared<WakeSignal>());
    EXPECT_EQ(s.error(), "启动 ffmpeg 失败: " + platform::os_error_text(platform::os_error(2)));
}

TEST_F(JobRunner, AWakeUpKillsTheProcessAndTheRunCountsAsStopped) {
    const fs::path pid_file = bin_ / "pid";
    const std::string script = test::pid_line(pid_file) + "sleep 30000\n";

    // Woken while ffmpeg runs.
    auto wake = std::make_shared<WakeSignal>();
    std::thread stopper([&] {
        (void)test::wait_for_pid(pid_file);
        wake->wake();
    });
    auto s = run(insert_record(), script, 0, wake);
    stopper.join();
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(*s, JobRunEnd::stopped);
    EXPECT_FALSE(test::process_alive(test::wait_for_pid(pid_file)));

    // Woken before the run starts to wait: the wake-up is kept and still ends it.
    fs::remove(pid_file);
    wake->wake();
    s = run(insert_record(), script, 0, wake);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(*s, JobRunEnd::stopped);
    // The kill may even have come before the tool wrote its pid.
    if (const int pid = test::wait_for_pid(pid_file, std::chrono::milliseconds(0)); pid > 0) {
        EXPECT_FALSE(test::process_alive(pid));
    }
}

}  // namespace
}  // namespace lumivex
