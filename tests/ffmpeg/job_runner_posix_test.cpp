#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "ffmpeg/job_runner.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::write_program;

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

TEST(KeptLines, KeepsTheLastSixtyLines) {
    KeptLines kept;
    for (int i = 1; i <= 70; ++i) kept.add("line " + std::to_string(i));
    std::string expected;
    for (int i = 11; i <= 70; ++i) expected += (i > 11 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(kept.joined(), expected);
}

class JobRunner : public test::StateFixture {
protected:
    // A running record to watch, as the jobs insert one.
    std::string insert_record() {
        TaskRecord t = new_task("transcode", "in.mp4");
        t.status = "running";
        return insert_task(state(), t).id;
    }
    Status run(const std::string& id, const std::string& script, double total = 0,
               std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>()) {
        write_program(bin_ / "ffmpeg", script);
        return run_ffmpeg_job(state_ptr(), id, bin_ / "ffmpeg", {"-i", "in put.mp4"}, total, wake);
    }
    std::vector<json> updates() {
        std::vector<json> out;
        for (const std::string& p : shell_->payloads("task:update")) out.push_back(json::parse(p));
        return out;
    }

    test::TempDir bin_;
};

TEST_F(JobRunner, SendsOneUpdatePerProgressBlockAndSucceedsOnExitZero) {
    const std::string id = insert_record();
    shell_->clear();
    const Status s = run(id,
                         "[ \"$2\" = 'in put.mp4' ] || exit 9\n"
                         "printf 'out_time_us=1000000\\ntotal_size=100\\nspeed=1x\\nprogress=continue\\n'\n"
                         "printf 'out_time_ms=4000000\\r\\ntotal_size=400\\nspeed=2x\\nprogress=end\\n'",
                         4);
    ASSERT_TRUE(s.ok()) << s.error();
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

TEST_F(JobRunner, AProgressLineThatIsNotUtf8EndsTheReaderButNotTheRun) {
    const std::string id = insert_record();
    shell_->clear();
    const Status s = run(id, "printf 'progress=a\\n\\377\\nprogress=b\\n'; exit 0");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(updates().size(), 1u);
}

TEST_F(JobRunner, FailureTextsByExitAndErrorOutput) {
    struct Case {
        std::string script;
        std::string error;
    };
    std::string seventy = "i=1; while [ $i -le 70 ]; do echo \"err $i\" >&2; i=$((i+1)); done; exit 1";
    std::string last_sixty;
    for (int i = 11; i <= 70; ++i) last_sixty += (i > 11 ? "\n" : "") + ("err " + std::to_string(i));
    const std::vector<Case> cases = {
        {"echo '  ' >&2; echo >&2; exit 1", "ffmpeg 退出码 1"},
        {"echo 'in.mp4: Invalid data found when processing input' >&2; exit 1",
         "in.mp4: Invalid data found when processing input"},
        {"echo ' first' >&2; echo >&2; echo 'second ' >&2; exit 3", " first\nsecond "},
        {seventy, last_sixty},
        {"kill -9 $$", "ffmpeg 退出码 -9"},
    };
    for (const Case& c : cases) {
        const Status s = run(insert_record(), c.script);
        ASSERT_FALSE(s.ok()) << c.script;
        EXPECT_EQ(s.error(), c.error) << c.script;
    }
}

TEST_F(JobRunner, AMissingOrNonExecutableFfmpegFailsToStart) {
    const std::string id = insert_record();
    auto wake = std::make_shared<WakeSignal>();
    Status s = run_ffmpeg_job(state_ptr(), id, bin_ / "missing", {}, 0, wake);
    EXPECT_EQ(s.error(), "启动 ffmpeg 失败: No such file or directory (os error 2)");
    test::write_text(bin_ / "plain", "not a program");
    s = run_ffmpeg_job(state_ptr(), id, bin_ / "plain", {}, 0, wake);
    EXPECT_EQ(s.error(), "启动 ffmpeg 失败: Permission denied (os error 13)");
}

TEST_F(JobRunner, AWakeUpKillsTheProcessAndTheRunSucceeds) {
    const fs::path pid_file = bin_ / "pid";
    const std::string script = "echo $$ > '" + pid_file.string() + "'; exec sleep 30";
    auto pid_of_run = [&] { return std::stoi(test::read_text(pid_file)); };

    // Woken while ffmpeg runs.
    auto wake = std::make_shared<WakeSignal>();
    std::thread stopper([&] {
        while (!fs::exists(pid_file) || test::read_text(pid_file).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        wake->wake();
    });
    Status s = run(insert_record(), script, 0, wake);
    stopper.join();
    EXPECT_TRUE(s.ok()) << s.error();
    EXPECT_NE(::kill(pid_of_run(), 0), 0);

    // Woken before the run starts to wait: the wake-up is kept and still ends it.
    fs::remove(pid_file);
    wake->wake();
    s = run(insert_record(), script, 0, wake);
    EXPECT_TRUE(s.ok()) << s.error();
    // The kill may even have come before the script wrote its pid.
    if (fs::exists(pid_file) && !test::read_text(pid_file).empty()) {
        EXPECT_NE(::kill(pid_of_run(), 0), 0);
    }
}

}  // namespace
}  // namespace lumivex
