// The arguments every ffmpeg run of the program starts with, built in one place.
#pragma once

#include <string>
#include <vector>

namespace lumivex {

// No banner, warnings and errors only on standard error, progress blocks on standard output, and
// outside Windows no reading of standard input (there the quit key comes through it).
std::vector<std::string> ffmpeg_run_args();

}  // namespace lumivex
