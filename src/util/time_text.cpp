#include "util/time_text.hpp"

#include "platform/platform.hpp"

namespace lumivex {

std::string format_local_time(std::time_t t, const char* pattern) {
    const std::tm tm = platform::local_time(t);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::string now_text() { return format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

std::string file_timestamp() { return format_local_time(std::time(nullptr), "%Y%m%d_%H%M%S"); }

}  // namespace lumivex
