// What runs beside a recording segment's ffmpeg: its progress blocks shown on the task record,
// and the watcher that tells the loop when the presented product is no longer the segment's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ffmpeg/ffmpeg_run.hpp"
#include "runtime/wake_signal.hpp"

namespace lumivex {

struct AppState;

// One progress block of a segment on the record: elapsed and size of the whole recording (base +
// this segment), speed, and, when `expected` > 0, how far the segment is towards its length.
void show_record_progress(AppState& state, const std::string& task_id, const ProgressParser& block,
                          double base_seconds, std::uint64_t base_bytes, double expected);

// Every 2 s until the segment has ended: when the room's current product key is no longer
// `key`, wakes `changed` once and ends.
void watch_product_change(AppState& state, const std::string& web_rid, const std::string& key,
                          WakeSignal& changed, const std::atomic<bool>& segment_ended);

}  // namespace lumivex
