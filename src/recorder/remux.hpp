// The stream copy of a finished segment into an MP4 file with its index at the front.
#pragma once

#include <filesystem>
#include <string>

namespace lumivex {

struct AppState;

// Runs ffmpeg to its end; the target's path text when it succeeded and the target is a whole MP4
// (the source deleted first when asked, a failure to delete ignored), else the source's: what
// ffmpeg left at the target is removed and a warning says why the remux failed.
std::string remux_to_mp4(AppState& state, const std::filesystem::path& ffmpeg,
                         const std::filesystem::path& source, const std::filesystem::path& target,
                         bool delete_source);

}  // namespace lumivex
