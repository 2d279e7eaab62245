// Where ffmpeg builds are downloaded from: each source is an archive holding ffmpeg and ffprobe
// and, beside it, the SHA-256 checksum its publisher gives for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

struct FfmpegSource {
    std::string archive_url;
    std::string checksum_url;
    // Redirects may lead to https addresses only (every source that starts out on https).
    bool https_only = true;
};

// This platform's fixed list, in the order tried.
std::vector<FfmpegSource> builtin_ffmpeg_sources();

// A list given as text: entries separated by white space, each "<archive url>" (the checksum
// then at "<archive url>.sha256") or "<archive url>|<checksum url>".
std::vector<FfmpegSource> parse_ffmpeg_sources(std::string_view text);

// LUMIVEX_FFMPEG_SOURCES when it names any source (for tests and mirrors), else the fixed list.
std::vector<FfmpegSource> ffmpeg_sources();

// The last path segment of an address, without query or fragment.
std::string url_file_name(std::string_view url);

}  // namespace lumivex
