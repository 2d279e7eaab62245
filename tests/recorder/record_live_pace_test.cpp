// Recordings of streams sent at real pace, as a live site sends them: a slow start, a stream that
// keeps dropping, and the seams between the files of one recording.
#include <future>

#include "recorder/record_fixture.hpp"
#include "support/fake_stream_server.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::json;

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

TEST_F(LivePaced, AStreamThatKeepsDroppingIsRecordedToTheEndOfTheShow) {
    // Every connection breaks after 3 s while the room stays live, far more often than the
    // attempts a recording may fail in a row; each part keeps media. The show ends after 12.
    room("630001", "掉线", live_.add_flv("flapping", {.seconds = 300}));
    live_.break_after("flapping", 3);
    const std::string id = started({{"input", "630001"}});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (live_.fetch_count("flapping") < 12 && std::chrono::steady_clock::now() < until &&
           test::find_record(state(), id)->status == "running") {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    site_.go_off_air_after("630001", 0);
    const TaskRecord done = test::wait_for_end(state(), id);
    EXPECT_EQ(done.status, "done");
    const auto files = test::files_with_extension(out_.path(), ".ts");
    EXPECT_GE(files.size(), 12u);
    EXPECT_TRUE(done.message.starts_with("直播已结束 · 共 " + std::to_string(files.size()) + " 个文件"))
        << done.message;
    // Each part follows on at once: the next connection starts at the server's last key frame,
    // before the moment the last one broke.
    const auto seams = test::seams(live_.flv_joins("flapping"), files);
    for (const double lost : seams) EXPECT_LE(lost, 1.0);
    EXPECT_LE(test::upper_median(seams), 0.5);
}

TEST_F(LivePaced, RotationByTimeAndByProductKeepsEverySecond) {
    // Two recordings side by side: one of minute-long files, one cut at each product change. The
    // program's clock runs at real time, its pauses as long as they are.
    set_time_scale(1);
    configure([](Config& c) {
        c.segmentMinutes = 1;
        c.cookie = "sessionid=x";
    });
    const fs::path by_time = out_ / "time", by_product = out_ / "product";
    room("630002", "整点", live_.add_flv("by-time", {.seconds = 600}));
    room("630003", "换品", live_.add_flv("by-product", {.seconds = 600}));
    test::ProductFeed feed(state(), "630003");
    feed.show("1111111", "杯子");
    const std::string timed =
        started({{"input", "630002"}, {"outDir", by_time.string()}, {"container", "flv"}});
    const std::string products = started({{"input", "630003"},
                                          {"outDir", by_product.string()},
                                          {"splitByProduct", true},
                                          {"container", "ts"}});
    auto product_changes = std::async(std::launch::async, [&] {
        wait_media(products, 5);
        feed.show("2222222", "雨伞");
        wait_sub(products, "雨伞");
        wait_media(products, test::find_record(state(), products)->elapsed + 5);
        feed.show("3333333", "帽子");
        wait_sub(products, "帽子");
        wait_media(products, test::find_record(state(), products)->elapsed + 3);
        site_.go_off_air_after("630003", 0);
        live_.break_after("by-product", 0);
    });
    wait_sub(timed, "第 2 段", std::chrono::seconds(90));
    EXPECT_TRUE(media_by(timed, 63, std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    site_.go_off_air_after("630002", 0);
    live_.break_after("by-time", 0);
    product_changes.get();

    const struct {
        const char* what;
        std::string id;
        fs::path dir;
        std::string ext;
        std::string stream;
        std::size_t files;
    } cases[] = {
        {"by time", timed, by_time, ".flv", "by-time", 2},
        {"by product", products, by_product, ".ts", "by-product", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TaskRecord done = test::wait_for_end(state(), c.id);
        EXPECT_EQ(done.status, "done");
        const auto files = test::files_with_extension(c.dir, c.ext);
        ASSERT_EQ(files.size(), c.files);
        const auto joins = live_.flv_joins(c.stream);
        ASSERT_EQ(joins.size(), c.files);
        // Where one file ends and the next begins, on the server's timeline: at most a second
        // lost, half a second in the middle, at most two recorded twice.
        const auto seams = test::seams(joins, files);
        for (const double lost : seams) {
            EXPECT_LE(lost, 1.0);
            EXPECT_GE(lost, -2.0);
        }
        EXPECT_LE(test::upper_median(seams), 0.5);
    }
    EXPECT_FALSE(ffmpeg_left());
}

}  // namespace
}  // namespace lumivex
