// The background readers of one recording segment: ffmpeg's progress output into the task
// record and two counters, the end of its error output, and the watcher that tells the loop
// when the presented product is no longer the segment's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"
#include "runtime/wake_signal.hpp"

namespace lumivex {

struct AppState;

// What ffmpeg last reported for the segment: microseconds of media and bytes written.
struct SegmentCells {
    std::atomic<std::uint64_t> out_time_us{0};
    std::atomic<std::uint64_t> size{0};
};

// The last 4000 bytes (at most) of ffmpeg's non-blank error lines, joined with LF; always whole
// characters.
class StderrTail {
public:
    static constexpr std::size_t kMaxBytes = 4000;
    void add(std::string_view line);
    // The text after the last LF (the whole text without one); none when empty.
    std::optional<std::string> last_line() const;
    std::string text() const;

private:
    mutable std::mutex mu_;
    std::string text_;
};

// Takes one progress line into the cells and `speed`; true for a "progress" line, which closes
// a block.
bool feed_record_progress(std::string_view line, SegmentCells& cells, std::string& speed);

// Reads the progress output to its end; every block updates elapsed, size and speed of the
// record (the whole recording: base + this segment) and, when `expected` > 0, progress.
void read_record_progress(AppState& state, const std::string& task_id, PipeReader& out, SegmentCells& cells,
                          double base_seconds, std::uint64_t base_bytes, double expected);

// Reads standard error to its end into the tail.
void collect_stderr_tail(PipeReader& err, StderrTail& tail);

// Every 2 s until the segment has ended: when the room's current product key is no longer
// `key`, wakes `changed` once and ends.
void watch_product_change(AppState& state, const std::string& web_rid, const std::string& key,
                          WakeSignal& changed, const std::atomic<bool>& segment_ended);

}  // namespace lumivex
