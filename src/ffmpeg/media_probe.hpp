// What ffprobe says about a local media file, condensed for the page and for the file jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

struct MediaInfo {
    std::string path;  // as given
    double duration = 0;
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string vcodec;
    std::string acodec;
    std::string fps;
    std::uint64_t bitrate = 0;
    std::string format;

    bool operator==(const MediaInfo&) const = default;
};

// Runs ffprobe on the file. Failures: "ffprobe 启动失败: {}", ffprobe's trimmed error output,
// or "解析 ffprobe 输出失败: {}".
Result<MediaInfo> probe_file(const std::filesystem::path& ffprobe, const std::string& input);

// Reads ffprobe's JSON report; missing or malformed members take their defaults. The size
// falls back on the file's own length.
MediaInfo read_probe_report(const Json& report, const std::string& input);

// "30000/1001" as "29.97"; a text that is no such fraction stays as it is.
std::string format_fps(std::string_view r_frame_rate);

std::string media_info_json(const MediaInfo& info);

}  // namespace lumivex
