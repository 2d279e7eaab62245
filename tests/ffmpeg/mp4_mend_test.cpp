#include <fstream>

#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/mp4_boxes.hpp"
#include "ffmpeg/mp4_check.hpp"
#include "ffmpeg/mp4_mend.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

std::vector<Mp4Box> boxes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return read_boxes(in, 0, fs::file_size(file));
}

// What ffmpeg says decoding the whole file; empty when it decodes cleanly.
std::string decode_errors(const fs::path& file) {
    SpawnOptions o;
    o.program = test::real_tool("ffmpeg");
    o.args = {"-v", "error", "-nostdin", "-i", path_utf8(file), "-f", "null", "-"};
    const auto run = run_captured(o);
    if (!run.ok()) return run.error();
    return run->status.success() ? run->err : "exit " + std::to_string(run->status.code) + ": " + run->err;
}

TEST(Mp4Mend, ACutFileIsTrimmedToWhatPlaysAndNothingThatPlaysIsLost) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    test::TempDir dir;
    for (const bool video : {true, false}) {
        SCOPED_TRACE(video ? "audio and video" : "audio only");
        const fs::path source = test::fragmented_mp4(video);
        const std::string bytes = test::read_text(source);
        const std::vector<Mp4Box> boxes = boxes_of(source);
        // The fourth fragment: its header and its media, and the index at the front.
        std::vector<Mp4Box> moofs, mdats;
        for (const Mp4Box& b : boxes) {
            if (b.type == "moof") moofs.push_back(b);
            if (b.type == "mdat") mdats.push_back(b);
        }
        ASSERT_GE(moofs.size(), 5u) << "a fragment a second";
        const Mp4Box moov = *find_box(boxes, "moov");
        const Mp4Box moof = moofs[3], mdat = mdats[3];
        ASSERT_EQ(mdat.offset, moof.end());
        const Mp4Box& last = boxes.back();
        const auto duration_at = [&](std::uint64_t cut) {
            const fs::path f = dir / "reference.mp4";
            test::write_text(f, bytes.substr(0, cut));
            return test::probe_duration(f);
        };
        const double before = duration_at(moof.offset), after = duration_at(mdat.end());
        const double closed = duration_at(last.offset);
        ASSERT_LT(before, after);
        ASSERT_GT(before, 0);

        const struct {
            const char* where;
            std::uint64_t cut;
            Mp4Mend mend;
            double min, max;  // what it plays afterwards
        } cases[] = {
            {"inside the index", moov.offset + moov.size / 2, Mp4Mend::unplayable, -1, -1},
            {"after the index", moov.end(), Mp4Mend::unplayable, 0, 0},
            {"inside a fragment's header", moof.offset + moof.size / 2, Mp4Mend::mended, before, before},
            {"after a fragment's header", moof.end(), Mp4Mend::mended, before, before},
            {"inside a fragment's media header", mdat.offset + 4, Mp4Mend::mended, before, before},
            {"inside a fragment's media", mdat.offset + mdat.size / 2, Mp4Mend::mended, before + 0.1,
             after - 0.1},
            {"just before a fragment's end", mdat.end() - 1, Mp4Mend::mended, before + 0.1, after},
            {"at a fragment's end", mdat.end(), Mp4Mend::whole, after, after},
            {"inside the closing index", last.offset + 10, Mp4Mend::mended, closed, closed},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.where);
            const fs::path f = dir / "cut.mp4";
            test::write_text(f, bytes.substr(0, c.cut));
            EXPECT_EQ(mend_cut_mp4(f), c.mend);
            if (c.mend == Mp4Mend::unplayable) {
                EXPECT_EQ(fs::file_size(f), c.cut) << "left as it was";
                continue;
            }
            EXPECT_TRUE(mp4_is_whole(f));
            EXPECT_EQ(decode_errors(f), "");
            const double played = test::probe_duration(f);
            EXPECT_GE(played, c.min - 0.01);
            EXPECT_LE(played, c.max + 0.01);
            EXPECT_EQ(mend_cut_mp4(f), Mp4Mend::whole) << "mended once for good";
        }
    }
    // A file that is not an MP4 at all, or none.
    test::write_text(dir / "text.mp4", "not an mp4 file at all");
    EXPECT_EQ(mend_cut_mp4(dir / "text.mp4"), Mp4Mend::unplayable);
    test::write_text(dir / "empty.mp4", "");
    EXPECT_EQ(mend_cut_mp4(dir / "empty.mp4"), Mp4Mend::unplayable);
    EXPECT_EQ(mend_cut_mp4(dir / "missing.mp4"), Mp4Mend::unplayable);
}

}  // namespace
}  // namespace lumivex
