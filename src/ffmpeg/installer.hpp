// Downloading and unpacking an ffmpeg build into app_bin_dir, one installation at a time, with
// every phase reported to the page as "ffmpeg:download" events. A source's archive is unpacked
// only once its SHA-256 matches the checksum its publisher gives beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/ffmpeg_sources.hpp"

namespace lumivex {

struct AppState;

// Sends "ffmpeg:download" {downloaded, message, percent, phase, total}; percent is
// downloaded / total x 100 (at most 100), 0 without a total.
void emit_download_progress(AppState& state, std::string_view phase, std::uint64_t downloaded,
                            std::uint64_t total, std::string_view message);

// The whole installation from ffmpeg_sources(); its outcome reaches the page only as events.
void install_task(const std::shared_ptr<AppState>& state);

// The installation from the given sources, tried in order.
void install_from_sources(const std::shared_ptr<AppState>& state, const std::vector<FfmpegSource>& sources);

}  // namespace lumivex
