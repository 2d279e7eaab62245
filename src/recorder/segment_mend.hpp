// A segment's file made whole after its ffmpeg ended, however it ended: an MP4 or FLV cut short
// (killed, or its disk full) is trimmed back to what it holds whole.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumivex {

// False when nothing in the file plays (it is then no output); TS, cut anywhere, is left as it is.
bool mend_segment_file(const std::filesystem::path& file, std::string_view container);

}  // namespace lumivex
