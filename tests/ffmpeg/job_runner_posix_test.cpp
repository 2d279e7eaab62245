/*
 * Runs run_ffmpeg_job and start_file_job with shell scripts standing in for ffmpeg, covering what
 * only POSIX shows. Death by a signal is reported as minus its number, and a file without the exec
 * bit fails to start. A stop that arrives after ffmpeg exited 0, while a background child still
 * holds its output, must still leave the job done.
 */
#include <thread>

#include <gtest/gtest.h>

#include "ffmpeg/file_job.hpp"
#include "ffmpeg/job_runner.hpp"
#include "ffmpeg/job_runner_fixture.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "support/fake_tool.hpp"
#include "support/process_alive.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::write_program;

using JobRunnerPosix = test::JobRunnerFixture;

TEST_F(JobRunnerPosix, AnFfmpegEndedByASignalFailsWithMinusItsNumber) {
    // `kill -9 $$` kills the script's own shell, so the process ends by signal 9 with no exit
    // code.
    write_program(bin_ / "ffmpeg", "kill -9 $$");
    const auto s = run_ffmpeg_job(state_ptr(), insert_record(), bin_ / "ffmpeg", {}, bin_ / "out.mkv", 0,
                                  std::make_shared<WakeSignal>());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "ffmpeg 退出码 -9");
}

TEST_F(JobRunnerPosix, ANonExecutableFfmpegFailsToStart) {
    // The file is written without the exec bit, so starting it fails with EACCES, error 13.
    test::write_text(bin_ / "plain", "not a program");
    const auto s = run_ffmpeg_job(state_ptr(), insert_record(), bin_ / "plain", {}, bin_ / "out.mkv", 0,
                                  std::make_shared<WakeSignal>());
    EXPECT_EQ(s.error(), "启动 ffmpeg 失败: Permission denied (os error 13)");
}

TEST_F(JobRunnerPosix, AStopAfterFfmpegFinishedLeavesTheJobDone) {
    // ffmpeg has exited 0, but something it started still holds its output open: the job is
    // still draining when the stop comes.
    const fs::path pid_file = bin_ / "pid";
    // The backgrounded subshell inherits the script's output, holds it open for about a second
    // after the exit, and keeps the job reading.
    write_program(bin_ / "ffmpeg", "echo $$ > '" + pid_file.string() + "'; (sleep 1) & exit 0");
    FileJob job;
    job.kind = "transcode";
    job.title = "in.mp4";
    job.ffmpeg = bin_ / "ffmpeg";
    job.working_message = "转码中…";
    const std::string id = start_file_job(state_ptr(), job).id;
    const int pid = test::wait_for_pid(pid_file);
    while (test::process_alive(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "done");
}

}  // namespace
}  // namespace lumivex
