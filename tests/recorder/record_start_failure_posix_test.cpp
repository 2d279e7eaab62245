#include "recorder/record_fixture.hpp"

namespace lumivex {
namespace {

using RecordWithAnFfmpegThatDoesNotStart = test::RecordFixture;

// The file that reserved the segment's name is not left behind when ffmpeg cannot start.
TEST_F(RecordWithAnFfmpegThatDoesNotStart, FailsAndLeavesNoFile) {
    test::TempDir bin;
    test::write_text(bin / "ffmpeg", "not a program\n");  // found, but not executable
    configure([&](Config& c) { c.ffmpegPath = platform::path_text(bin / "ffmpeg"); });
    const std::string id = started({{"streamUrl", "http://127.0.0.1:9/live.flv"}});
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "failed");
    EXPECT_TRUE(done.message.starts_with("录制失败：启动 ffmpeg 失败: ")) << done.message;
    EXPECT_TRUE(out_files().empty());
}

}  // namespace
}  // namespace lumivex
