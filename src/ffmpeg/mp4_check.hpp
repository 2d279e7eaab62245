// Whether an MP4 file that ffmpeg reports written is whole: ffmpeg exits with success even when
// the index could not be written at the end (a disk that filled up just then).
#pragma once

#include <filesystem>

namespace lumivex {

// True when the file's top-level boxes follow one another exactly to its end and include the
// index ("moov"), as in every finished MP4.
bool mp4_is_whole(const std::filesystem::path& file);

}  // namespace lumivex
