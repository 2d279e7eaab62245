#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/mp4_check.hpp"
#include "recorder/remux.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/small_disk_posix.hpp"
#include "support/state_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

// A TS segment long enough for an MP4 index of more than 8 KiB.
fs::path segment_clip() { return test::media_clip("remux-disk.ts", test::test_source_args(20, "320x240")); }

using RemuxOnAFullDisk = test::StateFixture;

TEST_F(RemuxOnAFullDisk, AnMp4WithoutItsIndexLeavesTheSegmentInPlaceAndGoes) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    const fs::path ffmpeg = platform::path_from_utf8(test::real_tool("ffmpeg"));
    test::TempDir dir;
    const fs::path source = test::copy_clip(segment_clip(), dir / "live.ts");
    const fs::path whole = dir / "whole.mp4";
    ASSERT_EQ(remux_to_mp4(state(), ffmpeg, source, whole, false), platform::path_text(whole));
    ASSERT_TRUE(mp4_is_whole(whole));

    // ffmpeg exits 0 when the index finds no room; the file it leaves has its media and no index,
    // and would hold the room the next segment needs. On a disk with no room at all ffmpeg fails.
    for (const std::size_t room : {test::room_short_of(fs::file_size(whole)), std::size_t{4096}}) {
        SCOPED_TRACE(room);
        test::SmallDisk disk(room);
        const fs::path target = disk.path() / "live.mp4";
        EXPECT_EQ(remux_to_mp4(state(), ffmpeg, source, target, true), platform::path_text(source));
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(fs::exists(target));
    }
}

using Mp4Check = test::StateFixture;

TEST_F(Mp4Check, OnlyAFinishedMp4IsWhole) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    const fs::path ffmpeg = platform::path_from_utf8(test::real_tool("ffmpeg"));
    test::TempDir dir;
    const fs::path whole = dir / "whole.mp4";
    ASSERT_EQ(remux_to_mp4(state(), ffmpeg, test::short_clip(), whole, false), platform::path_text(whole));
    const std::string bytes = test::read_text(whole);
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"whole.mp4", bytes, true},
        {"cut.mp4", bytes.substr(0, bytes.size() - 1), false},
        {"grown.mp4", bytes + "x", false},
        {"empty.mp4", "", false},
        {"no-index.mp4",
         std::string("\0\0\0\x10"
                     "ftypisom\0\0\0\0",
                     16) +
             std::string("\0\0\0\x08"
                         "mdat",
                         8),
         false},
    };
    for (const auto& c : cases) {
        test::write_text(dir / c.name, c.bytes);
        EXPECT_EQ(mp4_is_whole(dir / c.name), c.whole) << c.name;
    }
    EXPECT_FALSE(mp4_is_whole(dir / "missing.mp4"));
}

}  // namespace
}  // namespace lumivex
