// Recordings of streams sent at real pace, as a live site sends them.
#include "recorder/record_fixture.hpp"
#include "support/fake_stream_server.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex {
namespace {

class LivePaced : public test::LiveStreamFixture {
protected:
    // Waits until the record shows that much media, or `until` has come; whether it did.
    bool media_by(const std::string& id, double seconds, std::chrono::steady_clock::time_point until) {
        while (true) {
            if (const auto t = test::find_record(state(), id); t && t->elapsed >= seconds) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    test::FakeStreamServer live_{1};
};

TEST_F(LivePaced, SlowStreamsAreRecordedWithAllTheyHoldBeforeTheirFirstWrite) {
    // ffmpeg reads 40 s of a picture a second before it writes anything, and then keeps all of it;
    // sound alone in bursts takes it about as long. The program's clock runs at real time, as a
    // stream with a gap of seconds in its sound needs; the files have no length limit.
    set_time_scale(1);
    configure([](Config& c) { c.segmentMinutes = 0; });
    const struct {
        const char* name;
        test::StreamClip clip;
    } cases[] = {
        {"one-picture-a-second", {.seconds = 300, .fps = 1}},
        {"one-picture-a-second-silent", {.seconds = 300, .fps = 1, .audio = false}},
        {"sound-in-bursts", {.seconds = 300, .audio_every = 10}},
        {"sound-alone-in-bursts", {.seconds = 300, .video = false, .audio_every = 10}},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) ids.push_back(started({{"streamUrl", live_.add_flv(c.name, c.clip)}}));
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(media_by(ids[i], 40, start + std::chrono::seconds(75))) << cases[i].name;
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& id : ids) EXPECT_EQ(call("stop_task", {{"id", id}}).value, "null");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const TaskRecord done = test::wait_for_end(state(), ids[i]);
        EXPECT_EQ(done.status, "stopped");
        EXPECT_TRUE(done.message.starts_with("已手动停止 · 共 1 个文件")) << done.message;
        // From the stream's first second on: what ffmpeg read before its first write is there.
        EXPECT_GT(test::probe_duration(done.output), ran - 3);
    }
    EXPECT_TRUE(log_lines("warn").empty()) << log_lines("warn").front();
    EXPECT_FALSE(ffmpeg_left());
}

}  // namespace
}  // namespace lumivex
