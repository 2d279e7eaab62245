// Whether ffmpeg's output is finished: ffmpeg exits with success even when the end of its output
// could not be written (the index of an MP4 on a disk that filled up just then).
#pragma once

#include <filesystem>

namespace lumivex {

class ErrorTail;

// True when the file's top-level boxes follow one another exactly to its end and include the
// index ("moov"), as in every finished MP4.
bool mp4_is_whole(const std::filesystem::path& file);

// True unless the output is cut short: an MP4 file (by its name) as its boxes tell; anything else
// (another container, a folder of pieces) as ffmpeg's last lines, which say when the end of an
// output could not be written.
bool output_is_finished(const std::filesystem::path& output, const ErrorTail& errors);

}  // namespace lumivex
