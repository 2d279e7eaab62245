// Local-time texts used across the program.
#pragma once

#include <ctime>
#include <string>

namespace lumivex {

// Local time as "%Y-%m-%d %H:%M:%S", the form of every displayed time.
std::string now_text();

// Local time as "%Y%m%d_%H%M%S", the form used in file names.
std::string file_timestamp();

// Formats a given moment in local time with a strftime pattern.
std::string format_local_time(std::time_t t, const char* pattern);

}  // namespace lumivex
