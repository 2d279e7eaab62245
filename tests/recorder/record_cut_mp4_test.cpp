#include "ffmpeg/mp4_boxes.hpp"
#include "recorder/record_fixture.hpp"
#include "support/fake_tool.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

// Recordings whose ffmpeg (the fake tool) leaves an MP4 cut short, as a full disk leaves it.
class CutMp4Segment : public test::RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        LUMIVEX_NEEDS_REAL_FFMPEG();
    }

    // Records a stream address with an ffmpeg that writes `cut` as its output and fails.
    TaskRecord record(const fs::path& cut) {
        const fs::path ffmpeg = test::install_fake_tool(
            bin_.path(), "ffmpeg",
            "output " + platform::path_text(cut) +
                "\nerr av_interleaved_write_frame(): No space left on device\\n\nexit 1\n");
        configure([&](Config& c) { c.ffmpegPath = platform::path_text(ffmpeg); });
        return test::wait_for_end(
            state(), started({{"streamUrl", "http://127.0.0.1:9/live.flv"}, {"container", "mp4"}}));
    }

    test::TempDir bin_;
};

TEST_F(CutMp4Segment, IsMendedToWhatPlaysOrNotListed) {
    const fs::path whole = test::fragmented_mp4(true);
    const std::string bytes = test::read_text(whole);
    std::ifstream in(whole, std::ios::binary);
    std::vector<Mp4Box> moofs;
    for (const Mp4Box& b : read_boxes(in, 0, bytes.size())) {
        if (b.type == "moof") moofs.push_back(b);
    }
    ASSERT_GE(moofs.size(), 3u);
    test::write_text(bin_ / "three.mp4", bytes.substr(0, moofs[2].offset));
    const double three = test::probe_duration(bin_ / "three.mp4");

    // Cut inside the third fragment's header: it does not open as it is.
    test::write_text(bin_ / "cut.mp4", bytes.substr(0, moofs[2].offset + moofs[2].size / 2));
    ASSERT_LT(test::probe_duration(bin_ / "cut.mp4"), 0);
    const TaskRecord mended = record(bin_ / "cut.mp4");
    EXPECT_EQ(mended.status, "done");
    EXPECT_TRUE(mended.message.starts_with("录制中断：No space left on device · 共 1 个文件"))
        << mended.message;
    EXPECT_NEAR(test::probe_duration(mended.output), three, 0.01) << mended.output;

    // Cut inside the first fragment's header: nothing plays, nothing is listed or left.
    fs::remove_all(out_.path());
    fs::create_directories(out_.path());
    test::write_text(bin_ / "nothing.mp4", bytes.substr(0, moofs[0].offset + moofs[0].size / 2));
    ASSERT_GE(moofs[0].offset + moofs[0].size / 2, 1025u) << "big enough to be kept by its length alone";
    const TaskRecord lost = record(bin_ / "nothing.mp4");
    EXPECT_EQ(lost.status, "failed");
    EXPECT_EQ(lost.output, "");
    EXPECT_EQ(out_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumivex
