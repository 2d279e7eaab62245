/*
 * Runs a remux with deleteSource set, twice. The first run goes to an ordinary folder to learn the
 * output's size. The second goes onto a SmallDisk with less room than that output needs, where the
 * job must end failed, its message must hold the disk-full text, and the source file must still
 * exist.
 */
#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/small_disk_posix.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using TranscodeOnAFullDisk = test::StateFixture;

// ffmpeg exits 0 when the MP4's index finds no room: the job fails and keeps its source.
TEST_F(TranscodeOnAFullDisk, AnOutputWithoutItsIndexFailsAndKeepsTheSource) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    test::TempDir dir;
    const fs::path clip = test::media_clip("transcode-disk.mp4", test::test_source_args(20, "320x240"));
    const auto run = [&](const fs::path& input, const fs::path& output) {
        const CommandAnswer a = call("transcode", {{"opts",
                                                    {{"input", platform::path_text(input)},
                                                     {"output", platform::path_text(output)},
                                                     {"mode", "remux"},
                                                     {"deleteSource", true}}}});
        EXPECT_TRUE(a.ok) << a.value;
        // Each run waits for its record to end and returns that final record.
        return test::wait_for_end(state(), json::parse(a.value)["id"]);
    };
    const TaskRecord whole = run(test::copy_clip(clip, dir / "a.mp4"), dir / "whole.mp4");
    ASSERT_EQ(whole.status, "done") << whole.message;

    // Leaving less room than the first output took means the same remux cannot fit.
    test::SmallDisk disk(test::room_short_of(fs::file_size(dir / "whole.mp4")));
    const fs::path source = test::copy_clip(clip, dir / "b.mp4");
    const TaskRecord cut = run(source, disk.path() / "out.mp4");
    EXPECT_EQ(cut.status, "failed");
    EXPECT_NE(cut.message.find(disk.full_text()), std::string::npos) << cut.message;
    EXPECT_TRUE(fs::exists(source));
}

}  // namespace
}  // namespace lumivex
