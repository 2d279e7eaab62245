// Unpacks ffmpeg and ffprobe from a downloaded build archive: ZIP (read by its central
// directory, CRC-32 checked per entry) or, where builds come so, tar.xz.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace lumivex {

// Writes every entry whose lower-cased name ends in the tool's file name to `dest` (a later one
// overwrites an earlier one) and tells whether an ffmpeg was written. The first failure ends the
// extraction with the reader's or the system's text; files already written stay.
Result<bool> extract_ffmpeg_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace lumivex
