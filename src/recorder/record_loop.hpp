// The recording task: one ffmpeg child per segment, new segments on rotation, product change
// and reconnect, product-only waiting, and the final record once the remuxes are done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recorder/record_job.hpp"

namespace lumivex {

struct AppState;

// Runs the recording to its end; every failure becomes the record's final status.
void record_loop(const std::shared_ptr<AppState>& state, RecordJob job);

// Whole seconds (negative as 0) as H:MM:SS with at least two digits each.
std::string duration_text(double seconds);

}  // namespace lumivex
