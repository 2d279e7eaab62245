#include "ffmpeg/ffmpeg_sources.hpp"

#include "platform/platform.hpp"

namespace lumivex {

namespace {

constexpr std::string_view kBtbnLatest = "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/";

FfmpegSource source(std::string archive, std::string checksum) {
    const bool https = archive.starts_with("https://");
    return FfmpegSource{std::move(archive), std::move(checksum), https};
}

}  // namespace

std::vector<FfmpegSource> builtin_ffmpeg_sources() {
    const std::string btbn(kBtbnLatest);
#if defined(_WIN32)
    return {
        source("https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-essentials.zip",
               "https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-essentials.zip.sha256"),
        source(btbn + "ffmpeg-master-latest-win64-gpl.zip", btbn + "checksums.sha256"),
    };
#else
    // Static x86-64 builds; both projects publish a checksums.sha256 with each release.
    const std::string ytdlp = "https://github.com/yt-dlp/FFmpeg-Builds/releases/download/latest/";
    return {
        source(btbn + "ffmpeg-master-latest-linux64-gpl.tar.xz", btbn + "checksums.sha256"),
        source(ytdlp + "ffmpeg-master-latest-linux64-gpl.tar.xz", ytdlp + "checksums.sha256"),
    };
#endif
}

std::vector<FfmpegSource> parse_ffmpeg_sources(std::string_view text) {
    std::vector<FfmpegSource> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(start, end - start);
        pos = end;
        const std::size_t bar = entry.find('|');
        std::string archive(entry.substr(0, bar));
        std::string checksum =
            bar == std::string_view::npos ? std::string() : std::string(entry.substr(bar + 1));
        if (archive.empty()) continue;
        if (checksum.empty()) checksum = archive + ".sha256";
        out.push_back(source(std::move(archive), std::move(checksum)));
    }
    return out;
}

std::vector<FfmpegSource> ffmpeg_sources() {
    if (const auto env = platform::env_text("LUMIVEX_FFMPEG_SOURCES")) {
        auto list = parse_ffmpeg_sources(*env);
        if (!list.empty()) return list;
    }
    return builtin_ffmpeg_sources();
}

std::string url_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace lumivex
