#include <gtest/gtest.h>

#include "ffmpeg/flv_mend.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

TEST(FlvMend, ACutFileIsTrimmedToItsLastWholeTag) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    std::vector<std::string> args = test::test_source_args(6);
    // As the recordings write FLV: no duration ahead of the media.
    args.insert(args.end(), {"-flvflags", "no_duration_filesize", "-f", "flv"});
    const std::string bytes = test::read_text(test::media_clip("no-duration.flv", args));
    test::TempDir dir;
    const fs::path f = dir / "cut.flv";
    // Cut inside a tag: ffprobe finds no duration, and the last frame is broken.
    test::write_text(f, bytes.substr(0, bytes.size() / 2 + 7));
    EXPECT_EQ(mend_cut_flv(f), FlvMend::mended);
    const double half = test::probe_duration(f);
    EXPECT_GT(half, 2.0);
    EXPECT_LT(half, 4.0);
    EXPECT_EQ(mend_cut_flv(f), FlvMend::whole);
    test::write_text(f, bytes);
    EXPECT_EQ(mend_cut_flv(f), FlvMend::whole);
    EXPECT_EQ(fs::file_size(f), bytes.size());
    // The file header alone, or not FLV.
    for (const std::string& cut : {bytes.substr(0, 20), std::string("not an flv file")}) {
        test::write_text(f, cut);
        EXPECT_EQ(mend_cut_flv(f), FlvMend::unplayable);
        EXPECT_EQ(fs::file_size(f), cut.size());
    }
}

}  // namespace
}  // namespace lumivex
