// What ffmpeg's last error lines say about a run that failed, read in one place: the text a
// failed job shows, and the short reason a recording shows beside its reconnects.
#pragma once

#include <optional>
#include <string>

#include "ffmpeg/ffmpeg_run.hpp"

namespace lumivex {

// A failed run's text: the kept lines joined with "\n", or "ffmpeg 退出码 {}" with the exit code
// when they are blank.
std::string failure_text(const ErrorTail& errors, int exit_code);

// The system's reason at the end of the last line that gives one ("Error closing file x: No space
// left on device" gives "No space left on device"; ffmpeg may follow it with lines that say only
// what gave up), else the last line; none without lines.
std::optional<std::string> failure_reason(const ErrorTail& errors);
// The same, or "ffmpeg 退出码 {}" with the exit code when no line was kept.
std::string failure_reason(const ErrorTail& errors, int exit_code);

}  // namespace lumivex
