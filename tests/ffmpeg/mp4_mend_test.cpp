#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg_run.hpp"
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

// The whole file decoded: how much media came out, and what ffmpeg said (nothing when clean).
struct Decoded {
    double seconds = -1;
    std::string errors;
};
Decoded decode(const fs::path& file) {
    SpawnOptions o;
    o.program = test::real_tool("ffmpeg");
    o.args = {"-v", "error", "-nostdin", "-progress", "pipe:1", "-i", path_utf8(file), "-f", "null", "-"};
    const auto run = run_captured(o);
    if (!run.ok()) return {-1, run.error()};
    Decoded d;
    d.errors =
        run->status.success() ? run->err : "exit " + std::to_string(run->status.code) + ": " + run->err;
    ProgressParser progress;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) (void)progress.feed(line);
    d.seconds = progress.elapsed();
    return d;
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
            return decode(f).seconds;
        };
        const double before = duration_at(moof.offset), after = duration_at(mdat.end());
        ASSERT_LT(before, after);
        ASSERT_GT(before, 0);

        // What the mend leaves: the file as it was (`keep` 0 for the cut itself), the file up to a
        // box's end, or the fragment's samples that are whole.
        constexpr std::uint64_t kSamples = ~std::uint64_t{0};
        const struct {
            const char* where;
            std::uint64_t cut;
            Mp4Mend mend;
            std::uint64_t keep;
        } cases[] = {
            {"inside the index", moov.offset + moov.size / 2, Mp4Mend::unplayable, 0},
            {"after the index", moov.end(), Mp4Mend::unplayable, 0},
            {"inside a fragment's header", moof.offset + moof.size / 2, Mp4Mend::mended, moof.offset},
            {"after a fragment's header", moof.end(), Mp4Mend::mended, moof.offset},
            {"inside a fragment's media header", mdat.offset + 4, Mp4Mend::mended, moof.offset},
            {"inside a fragment's media", mdat.offset + mdat.size / 2, Mp4Mend::mended, kSamples},
            {"just before a fragment's end", mdat.end() - 1, Mp4Mend::mended, kSamples},
            {"at a fragment's end", mdat.end(), Mp4Mend::whole, mdat.end()},
            {"inside the closing index", last.offset + 10, Mp4Mend::mended, last.offset},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.where);
            const fs::path f = dir / "cut.mp4";
            test::write_text(f, bytes.substr(0, c.cut));
            EXPECT_EQ(mend_cut_mp4(f), c.mend);
            if (c.keep != kSamples) {
                EXPECT_EQ(test::read_text(f), bytes.substr(0, c.keep == 0 ? c.cut : c.keep));
                continue;
            }
            // The header rewritten to list the whole samples alone: more than the fragments
            // before it, all of it decoded cleanly.
            EXPECT_TRUE(mp4_is_whole(f));
            const Decoded played = decode(f);
            EXPECT_EQ(played.errors, "");
            EXPECT_GT(played.seconds, before + 0.02);
            EXPECT_LT(played.seconds, after);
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
