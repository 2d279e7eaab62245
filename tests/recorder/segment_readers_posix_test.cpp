#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "product/product_state.hpp"
#include "recorder/segment_readers.hpp"
#include "runtime/clock.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

// A pipe whose write end has been filled with `text` and closed.
std::unique_ptr<PipeReader> pipe_with(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    PipeWriter writer(fds[1]);
    std::thread feed([&] { EXPECT_TRUE(writer.write_all(text)); });
    auto reader = std::make_unique<PipeReader>(fds[0]);
    feed.join();
    return reader;
}

TEST(RecordProgress, LinesChangeTheFiguresAsFfmpegMeantThem) {
    ProgressParser parser;
    const struct {
        const char* line;
        std::uint64_t out_time;
        std::uint64_t size;
        const char* speed;
        bool block;
    } steps[] = {
        {"out_time_us=N/A", 0, 0, "", false},
        {"out_time_ms=1500000", 1500000, 0, "", false},
        {"out_time_us=0", 1500000, 0, "", false},
        {"out_time_us=-5", 1500000, 0, "", false},
        {" total_size = 2048 ", 1500000, 2048, "", false},
        {"total_size=-1", 1500000, 2048, "", false},
        {"total_size=0", 1500000, 0, "", false},
        {"total_size=+7", 1500000, 7, "", false},
        {"speed= 1.02x", 1500000, 7, "1.02x", false},
        {"no equals sign", 1500000, 7, "1.02x", false},
        {"progress=continue", 1500000, 7, "1.02x", true},
        {"speed=", 1500000, 7, "", false},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(parser.feed(s.line), s.block) << s.line;
        EXPECT_EQ(parser.out_time_us(), s.out_time) << s.line;
        EXPECT_EQ(parser.size(), s.size) << s.line;
        EXPECT_EQ(parser.speed(), s.speed) << s.line;
    }
}

class ProgressReaderTest : public test::StateFixture {
protected:
    TaskRecord read(const std::string& output, double base_seconds, std::uint64_t base_bytes, double expected,
                    double progress_before = 0.25) {
        TaskRecord t = new_task("record", "x");
        t.progress = progress_before;
        const std::string id = insert_task(state(), t).id;
        ProgressParser parser;
        read_progress_lines(*pipe_with(output), parser, [&](const ProgressParser& block) {
            show_record_progress(state(), id, block, base_seconds, base_bytes, expected);
        });
        return *state().tasks.find(id);
    }
};

TEST_F(ProgressReaderTest, RecordShowsTheWholeRecordingAndTheSegmentsShare) {
    const TaskRecord half =
        read("out_time_us=900000000\r\ntotal_size=10\r\nspeed=2x\nprogress=continue\n", 100, 1000, 1800);
    EXPECT_DOUBLE_EQ(half.elapsed, 1000);
    EXPECT_EQ(half.size, 1010u);
    EXPECT_EQ(half.speed, "2x");
    EXPECT_DOUBLE_EQ(half.progress, 0.5);

    // Before any time is known the record shows the base; without a length, progress stays.
    const TaskRecord early = read("total_size=5\nprogress=continue", 7, 3, 0);
    EXPECT_DOUBLE_EQ(early.elapsed, 7);
    EXPECT_EQ(early.size, 8u);
    EXPECT_DOUBLE_EQ(early.progress, 0.25);

    // Progress never passes 1; a line that is not UTF-8 changes nothing and the reading goes on.
    const TaskRecord capped = read(
        "out_time_us=5000000\nprogress=end\nout_time_us=\xff\nprogress=x\nout_time_us=6000000\nprogress=y\n",
        0, 0, 2);
    EXPECT_DOUBLE_EQ(capped.progress, 1.0);
    EXPECT_DOUBLE_EQ(capped.elapsed, 6);
}

TEST(ErrorTail, KeepsNonBlankLinesAndWholeCharactersOfALongLastLine) {
    ErrorTail tail;
    read_error_lines(*pipe_with("first\n   \n\t\nsecond\r\n"), [&](std::string_view l) { tail.add(l); });
    EXPECT_EQ(tail.joined(), "first\nsecond");
    EXPECT_EQ(tail.last_line(), "second");
    EXPECT_EQ(ErrorTail().last_line(), std::nullopt);

    ErrorTail ascii;
    ascii.add(std::string(1000, 'a') + std::string(4000, 'b'));
    EXPECT_EQ(ascii.last_line(), std::string(4000, 'b'));

    // The cut falls inside a three-byte character: that character goes too.
    ErrorTail wide;
    std::string line = "x";
    while (line.size() < 5000) line += "错";
    wide.add(line);
    const std::string kept = *wide.last_line();
    EXPECT_LT(kept.size(), 4000u);
    EXPECT_GE(kept.size(), 3998u);
    EXPECT_EQ(kept, line.substr(line.size() - kept.size()));
    EXPECT_EQ(kept.substr(0, 3), "错");

    // Many long lines: the newest whole ones, within the bound in bytes.
    ErrorTail many;
    for (int i = 0; i < 50; ++i) many.add(std::to_string(i) + std::string(300, '.'));
    const std::string joined = many.joined();
    EXPECT_LE(joined.size(), ErrorTail::kMaxBytes);
    EXPECT_TRUE(joined.starts_with("37.")) << joined.substr(0, 10);
    EXPECT_TRUE(joined.ends_with("\n49" + std::string(300, '.')));
}

class ProductWatchTest : public test::StateFixture {
protected:
    void SetUp() override { set_time_scale(20); }
    void TearDown() override { set_time_scale(1); }
};

TEST_F(ProductWatchTest, FiresWhenTheProductIsNoLongerTheSegments) {
    set_product_state(state(), "r1", "111111", "A", "");
    WakeSignal changed;
    std::atomic<bool> ended{false};
    std::thread watcher([&] { watch_product_change(state(), "r1", "111111|A", changed, ended); });
    EXPECT_FALSE(changed.wait(std::chrono::seconds(5)));  // the same product: no wake-up
    set_product_state(state(), "r1", "222222", "B", "");
    EXPECT_TRUE(changed.wait(std::chrono::seconds(15)));
    watcher.join();

    // A segment without a product sees the first product; an ended segment sees nothing.
    std::thread first([&] { watch_product_change(state(), "r1", "", changed, ended); });
    EXPECT_TRUE(changed.wait(std::chrono::seconds(15)));
    first.join();
    ended.store(true);
    watch_product_change(state(), "r1", "", changed, ended);
    EXPECT_FALSE(changed.wait(std::chrono::seconds(0)));

    // A report older than 19 s no longer counts.
    ended.store(false);
    set_product_state(state(), "r2", "333333", "C", "");
    std::thread stale([&] { watch_product_change(state(), "r2", "333333|C", changed, ended); });
    EXPECT_TRUE(changed.wait(std::chrono::seconds(60)));
    stale.join();
}

}  // namespace
}  // namespace lumivex
