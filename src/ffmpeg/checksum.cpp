#include "ffmpeg/checksum.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace lumivex {

std::optional<std::string> find_checksum(std::string_view text, std::string_view file_name) {
    auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::optional<std::string> unnamed;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim_ascii(text.substr(start, end - start));
        start = end + 1;

        const std::size_t gap = line.find_first_of(" \t");
        const std::string_view value = line.substr(0, gap);
        if (value.size() != 64 || !std::all_of(value.begin(), value.end(), is_hex)) continue;
        std::string_view name =
            gap == std::string_view::npos ? std::string_view() : trim_ascii(line.substr(gap));
        // sha256sum marks files read in binary mode with '*'.
        if (name.starts_with('*')) name.remove_prefix(1);
        std::string lower(value);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c | 0x20; });
        if (name == file_name) return lower;
        if (name.empty() && !unnamed) unnamed = std::move(lower);
    }
    return unnamed;
}

}  // namespace lumivex
