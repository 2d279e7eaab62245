/*
 * Helpers beside a segment's ffmpeg: progress blocks become whole-recording totals on the task,
 * and a poller wakes the loop once the room's product key changes.
 */
#include "recorder/segment_readers.hpp"

#include <chrono>

#include "product/product_state.hpp"
#include "recorder/segment_naming.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"

namespace lumivex {

void show_record_progress(AppState& state, const std::string& task_id, const ProgressParser& block,
                          double base_seconds, std::uint64_t base_bytes, double expected) {
    const double seconds = static_cast<double>(block.out_time_us()) / 1'000'000;
    const std::uint64_t bytes = block.size();
    update_task(state, task_id, [&](TaskRecord& t) {
        t.elapsed = base_seconds + seconds;
        t.size = base_bytes + bytes;
        t.speed = block.speed();
        // The value is capped at 1, so 3,600 s into an expected 3,000 s gives 1, not 1.2.
        if (expected > 0) t.progress = seconds / expected < 1 ? seconds / expected : 1;
    });
}

void watch_product_change(AppState& state, const std::string& web_rid, const std::string& key,
                          WakeSignal& changed, const std::atomic<bool>& segment_ended) {
    while (true) {
        sleep_for(std::chrono::seconds(2));
        // The flag is checked only after the sleep, so the watcher can outlive its segment by up
        // to 2 s.
        if (segment_ended.load()) return;
        if (product_key(current_product(state, web_rid)) != key) {
            changed.wake();
            return;
        }
    }
}

}  // namespace lumivex
