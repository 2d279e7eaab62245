#include "recorder/record_fixture.hpp"
#include "support/slow_disk_posix.hpp"

namespace lumivex {
namespace {

using LiveStreamOnASlowDisk = test::LiveStreamFixture;

TEST_F(LiveStreamOnASlowDisk, AStoppedMp4PlaysToItsEnd) {
    // A disk that takes far longer to rewrite the file than a stop waits for a stuck ffmpeg.
    test::SlowDisk disk(100'000);
    if (!disk.mounted()) GTEST_SKIP() << "no FUSE here";
    test::FakeStreamServer fast(0);
    configure([&](Config& c) { c.outDir = disk.path().string(); });
    const std::string id = started({{"streamUrl", fast.add_flv("slow-disk")}, {"container", "mp4"}});
    wait_media(id, 8);
    EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "stopped");
    EXPECT_GT(test::probe_duration(done.output), done.elapsed - 1.5) << done.output;
}

}  // namespace
}  // namespace lumivex
