#include "recorder/record_fixture.hpp"
#include "support/small_disk_posix.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

using LiveStreamOnASmallDisk = test::LiveStreamFixture;

TEST_F(LiveStreamOnASmallDisk, AFullDiskIsAnInterruptionWithPlayableFilesAndNoDebris) {
    struct Run {
        const char* container;
        const char* rid;
        std::string id;
        std::unique_ptr<test::SmallDisk> disk;
    };
    std::vector<Run> runs;
    runs.push_back({"mp4", "630001", {}, nullptr});
    runs.push_back({"ts", "630002", {}, nullptr});
    runs.push_back({"flv", "630003", {}, nullptr});
    // The streams are made before the disk, whose limit may hold for this whole process.
    test::FakeStreamServer fast(40);
    for (const Run& r : runs) room(r.rid, "满盘", fast.add_flv(std::string("full-") + r.container));
    // A disk each, so that no recording takes all the room before another has written anything.
    for (Run& r : runs) r.disk = std::make_unique<test::SmallDisk>(512 * 1024);
    set_time_scale(50);
    for (Run& r : runs) {
        r.id = started({{"input", r.rid}, {"container", r.container}, {"outDir", r.disk->path().string()}});
    }
    for (const Run& r : runs) {
        const TaskRecord done = test::wait_for_end(state(), r.id);
        EXPECT_EQ(done.status, "done") << r.container;
        const std::string full = r.disk->full_text();
        EXPECT_TRUE(done.message.starts_with("录制中断：" + full + " · 共 ")) << done.message;
        EXPECT_GT(test::probe_duration(done.output), 1.0) << done.output;
        // The tries in between showed why they failed.
        bool shown = false;
        for (const auto& p : shell_->payloads("task:update")) {
            const test::json u = test::json::parse(p);
            shown |= u["id"] == r.id && u["message"].get<std::string>().ends_with("：" + full);
        }
        EXPECT_TRUE(shown) << r.container;
        // Nothing of the failed tries is left beside what was recorded.
        for (const auto& e : fs::directory_iterator(r.disk->path())) {
            EXPECT_GE(e.file_size(), 1025u) << e.path();
        }
    }
}

}  // namespace
}  // namespace lumivex
