// The recording task: one ffmpeg child per segment, new segments on rotation, product change
// and reconnect, product-only waiting, and the final record once the remuxes are done.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ffmpeg/ffmpeg_run.hpp"
#include "recorder/record_job.hpp"

namespace lumivex {

struct AppState;

// Runs the recording to its end; every failure becomes the record's final status.
void record_loop(const std::shared_ptr<AppState>& state, RecordJob job);

// How a stopped segment's ffmpeg is let finish its file: for as long as it keeps writing, up to 25 s;
// with the system's deadline for the program's end (a closed console), only until shortly before it.
QuitGrace segment_quit_grace(std::optional<std::chrono::steady_clock::time_point> deadline,
                             std::chrono::steady_clock::time_point now);

// Whole seconds (negative as 0) as H:MM:SS with at least two digits each.
std::string duration_text(double seconds);

}  // namespace lumivex
