#include <gtest/gtest.h>

#include "ffmpeg/job_runner.hpp"
#include "ffmpeg/job_runner_fixture.hpp"
#include "ffmpeg/media_helpers.hpp"

namespace lumivex {
namespace {

using test::write_program;

using JobRunnerPosix = test::JobRunnerFixture;

TEST_F(JobRunnerPosix, AnFfmpegEndedByASignalFailsWithMinusItsNumber) {
    write_program(bin_ / "ffmpeg", "kill -9 $$");
    const Status s =
        run_ffmpeg_job(state_ptr(), insert_record(), bin_ / "ffmpeg", {}, 0, std::make_shared<WakeSignal>());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "ffmpeg 退出码 -9");
}

TEST_F(JobRunnerPosix, ANonExecutableFfmpegFailsToStart) {
    test::write_text(bin_ / "plain", "not a program");
    const Status s =
        run_ffmpeg_job(state_ptr(), insert_record(), bin_ / "plain", {}, 0, std::make_shared<WakeSignal>());
    EXPECT_EQ(s.error(), "启动 ffmpeg 失败: Permission denied (os error 13)");
}

}  // namespace
}  // namespace lumivex
