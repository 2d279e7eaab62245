#include "recorder/segment_readers.hpp"

#include <chrono>

#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/job_runner.hpp"
#include "platform/line_reader.hpp"
#include "product/product_state.hpp"
#include "recorder/segment_naming.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

void StderrTail::add(std::string_view line) {
    std::lock_guard lock(mu_);
    if (!text_.empty()) text_ += '\n';
    text_.append(line);
    if (text_.size() <= kMaxBytes) return;
    std::size_t cut = text_.size() - kMaxBytes;
    while (cut < text_.size() && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) ++cut;
    text_.erase(0, cut);
}

std::optional<std::string> StderrTail::last_line() const {
    std::lock_guard lock(mu_);
    if (text_.empty()) return std::nullopt;
    const auto lf = text_.rfind('\n');
    return lf == std::string::npos ? text_ : text_.substr(lf + 1);
}

std::string StderrTail::text() const {
    std::lock_guard lock(mu_);
    return text_;
}

bool feed_record_progress(std::string_view line, SegmentCells& cells, std::string& speed) {
    const auto kv = split_progress_line(line);
    if (!kv) return false;
    const auto [key, value] = *kv;
    if (key == "speed") {
        speed.assign(value);
    } else if (key == "total_size") {
        if (const auto v = parse_u64_text(value)) cells.size.store(*v);
    } else if (key == "out_time_us" || key == "out_time_ms") {
        // Both are microseconds; N/A, negative values and 0 (nothing written yet) change nothing.
        if (const auto v = parse_u64_text(value); v && *v != 0) cells.out_time_us.store(*v);
    } else if (key == "progress") {
        return true;
    }
    return false;
}

void read_record_progress(AppState& state, const std::string& task_id, PipeReader& out, SegmentCells& cells,
                          double base_seconds, std::uint64_t base_bytes, double expected) {
    LineReader reader(out);
    std::string line;
    std::string speed;
    while (reader.next(line)) {
        if (!is_valid_utf8(line)) break;
        if (!feed_record_progress(line, cells, speed)) continue;
        const double seconds = static_cast<double>(cells.out_time_us.load()) / 1'000'000;
        const std::uint64_t bytes = cells.size.load();
        update_task(state, task_id, [&](TaskRecord& t) {
            t.elapsed = base_seconds + seconds;
            t.size = base_bytes + bytes;
            t.speed = speed;
            if (expected > 0) t.progress = seconds / expected < 1 ? seconds / expected : 1;
        });
    }
}

void collect_stderr_tail(PipeReader& err, StderrTail& tail) {
    read_error_lines(err, [&tail](std::string_view line) { tail.add(line); });
}

void watch_product_change(AppState& state, const std::string& web_rid, const std::string& key,
                          WakeSignal& changed, const std::atomic<bool>& segment_ended) {
    while (true) {
        sleep_for(std::chrono::seconds(2));
        if (segment_ended.load()) return;
        if (product_key(current_product(state, web_rid)) != key) {
            changed.wake();
            return;
        }
    }
}

}  // namespace lumivex
