#include "recorder/record_fixture.hpp"

namespace lumivex {
namespace {

using LiveStreamThroughAWrapper = test::LiveStreamFixture;

// ffmpeg started by a wrapper that first floods both pipes with bytes that are not UTF-8, far
// beyond what a pipe holds: a reader that stopped at them would leave it blocked for good.
TEST_F(LiveStreamThroughAWrapper, OutputThatIsNotTextIsDrainedAndTheRecordingGoesOn) {
    test::TempDir bin;
    test::write_program(bin / "ffmpeg",
                        "yes \"$(printf 'frame=\\377\\376 speed=\\200')\" | head -c 300000\n"
                        "yes \"$(printf '[http] Opening \\303( for reading')\" | head -c 300000 >&2\n"
                        "exec '" +
                            test::real_tool("ffmpeg") + "' \"$@\"");
    configure([&](Config& c) { c.ffmpegPath = (bin / "ffmpeg").string(); });
    const std::string url = streams_.add_flv("not-text");
    streams_.break_after("not-text", 3);
    const std::string id = started({{"streamUrl", url}});
    const TaskRecord done = test::wait_for_end(state(), id, std::chrono::seconds(20));
    (void)call("stop_task", {{"id", id}});
    EXPECT_EQ(done.status, "done") << done.message;
    EXPECT_GT(test::probe_duration(done.output), 2.0) << done.output;
    EXPECT_GE(done.elapsed, 2.0);
}

}  // namespace
}  // namespace lumivex
