#include <fstream>
#include <thread>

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

// Bytes in the files of a folder.
std::uintmax_t folder_bytes(const fs::path& dir) {
    std::uintmax_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.is_regular_file(ec) ? e.file_size(ec) : 0;
    return n;
}

// Takes every byte left on the folder's disk, as another program writing there would.
void fill_disk(const fs::path& dir) {
    std::ofstream out(dir / "other-writer.bin", std::ios::binary);
    const std::string chunk(4096, 'x');
    while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && out.flush()) {
    }
    out.clear();
    // What a page of its own no longer holds.
    while (out.put('x') && out.flush()) {
    }
}

TEST_F(LiveStreamOnASmallDisk, ADiskThatAnotherWriterFillsLeavesOnlyFilesThatPlay) {
    struct Run {
        std::string container;
        bool video;
        std::uintmax_t fill_at;
        std::string rid, id;
        std::unique_ptr<test::SmallDisk> disk;
        std::thread writer;
    };
    std::vector<Run> runs;
    // The disk fills at another moment in each: anywhere in a fragment's header, its media, a tag
    // or a packet. MP4 most, where a cut may fall in a header.
    const std::vector<std::pair<std::string, bool>> kinds = {
        {"mp4", true}, {"mp4", false}, {"flv", true}, {"ts", true}};
    for (const auto& [container, video] : kinds) {
        const int moments = container == "mp4" ? 6 : 3;
        // Audio alone writes a tenth of the bytes.
        const std::uintmax_t step = video ? 77'777 : 23'333;
        for (int i = 0; i < moments; ++i) {
            runs.push_back({container,
                            video,
                            step * static_cast<std::uintmax_t>(i + 1),
                            std::to_string(640000 + runs.size()),
                            {},
                            nullptr,
                            {}});
        }
    }
    // Streams long enough to outlast the other writer on a busy machine; each recording ends at
    // the full disk.
    test::FakeStreamServer fast(40);
    for (const Run& r : runs) {
        room(r.rid, "写满", fast.add_flv("filled-" + r.rid, {.seconds = 240, .video = r.video}));
    }
    for (Run& r : runs) {
        r.disk = std::make_unique<test::SmallDisk>(4 * 1024 * 1024);
        if (!r.disk->mounted()) GTEST_SKIP() << "no tmpfs of its own here: another writer cannot fill it";
    }
    set_time_scale(50);
    for (Run& r : runs) {
        // One segment each: what a full disk does to the next ones the other test shows.
        r.id = started({{"input", r.rid},
                        {"container", r.container},
                        {"outDir", r.disk->path().string()},
                        {"reconnect", false}});
        r.writer = std::thread([&r] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (folder_bytes(r.disk->path()) < r.fill_at && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            fill_disk(r.disk->path());
        });
    }
    std::vector<fs::path> left;
    for (Run& r : runs) {
        SCOPED_TRACE(r.container + (r.video ? "" : " audio only") + " filled at " +
                     std::to_string(r.fill_at));
        r.writer.join();
        const TaskRecord done = test::wait_for_end(state(), r.id);
        EXPECT_EQ(done.status, "done") << done.message;
        EXPECT_TRUE(done.message.starts_with("录制中断：No space left on device · 共 ")) << done.message;
        EXPECT_TRUE(fs::exists(platform::path_from_utf8(done.output))) << done.output;
        for (const auto& e : fs::directory_iterator(r.disk->path())) {
            if (e.path().filename() != "other-writer.bin") left.push_back(e.path());
        }
    }
    // Every file left opens: a few probes at a time.
    std::vector<double> played(left.size());
    std::vector<std::thread> probes;
    for (std::size_t t = 0; t < 6; ++t) {
        probes.emplace_back([&, t] {
            for (std::size_t i = t; i < left.size(); i += 6) played[i] = test::probe_duration(left[i]);
        });
    }
    for (auto& t : probes) t.join();
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_GT(played[i], 0.0) << left[i] << " does not open";
}

}  // namespace
}  // namespace lumivex
