#include "ffmpeg/media_probe.hpp"

#include <fmt/format.h>

#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "json/json_writer.hpp"
#include "platform/child_process.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

// A member that holds a string, or null.
const std::string* string_member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? it->get_ptr<const std::string*>() : nullptr;
}

// "/format/<key>" as a string, or null.
const std::string* format_string(const Json& report, const char* key) {
    if (!report.is_object()) return nullptr;
    const auto format = report.find("format");
    return format == report.end() ? nullptr : string_member(*format, key);
}

// A non-negative integer written without fraction or exponent, kept to its low 32 bits.
std::uint32_t dimension(const Json& stream, const char* key) {
    const auto it = stream.find(key);
    if (it == stream.end() || !it->is_number_unsigned()) return 0;
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

std::string format_fps(std::string_view rate) {
    const auto slash = rate.find('/');
    if (slash != std::string_view::npos) {
        const auto num = parse_f64_text(rate.substr(0, slash));
        const auto den = parse_f64_text(rate.substr(slash + 1));
        if (num && den && *den > 0) return fmt::format("{:.2f}", *num / *den);
    }
    return std::string(rate);
}

MediaInfo read_probe_report(const Json& report, const std::string& input) {
    MediaInfo info;
    info.path = input;
    if (const std::string* d = format_string(report, "duration"))
        info.duration = parse_f64_text(*d).value_or(0);

    std::optional<std::uint64_t> size;
    if (const std::string* s = format_string(report, "size")) size = parse_u64_text(*s);
    if (!size) {
        std::error_code ec;
        const auto length = std::filesystem::file_size(path_from_utf8(input), ec);
        size = ec ? 0 : length;
    }
    info.size = *size;

    if (const std::string* b = format_string(report, "bit_rate"))
        info.bitrate = parse_u64_text(*b).value_or(0);
    if (const std::string* f = format_string(report, "format_long_name")) info.format = *f;

    if (!report.is_object()) return info;
    const auto streams = report.find("streams");
    if (streams == report.end() || !streams->is_array()) return info;
    for (const Json& s : *streams) {
        const std::string* type = string_member(s, "codec_type");
        if (type == nullptr) continue;
        if (*type == "video" && info.width == 0) {
            // A video stream without a width (a cover picture, say) gives way to a later one.
            const std::string* codec = string_member(s, "codec_name");
            info.vcodec = codec ? *codec : std::string();
            info.width = dimension(s, "width");
            info.height = dimension(s, "height");
            const std::string* rate = string_member(s, "r_frame_rate");
            info.fps = format_fps(rate ? *rate : std::string_view());
        } else if (*type == "audio" && info.acodec.empty()) {
            const std::string* codec = string_member(s, "codec_name");
            info.acodec = codec ? *codec : std::string();
        }
    }
    return info;
}

Result<MediaInfo> probe_file(const std::filesystem::path& ffprobe, const std::string& input) {
    SpawnOptions options;
    options.program = path_utf8(ffprobe);
    options.args = {"-v", "error", "-of", "json", "-show_format", "-show_streams", path_arg(input)};
    options.hide_window = true;
    auto run = run_captured(options);
    if (!run) return err(fmt::format(fmt::runtime(texts::kFfprobeStartFailed), run.error()));
    if (!run->status.success()) return err(std::string(trim(to_valid_utf8(run->err))));
    auto doc = parse_json_doc(run->out);
    if (!doc) return err(fmt::format(fmt::runtime(texts::kFfprobeBadOutput), doc.error()));
    return read_probe_report(doc->value, input);
}

std::string media_info_json(const MediaInfo& m) {
    JsonWriter w;
    w.begin_object()
        .field("path", m.path)
        .field("duration", m.duration)
        .field("size", m.size)
        .field("width", m.width)
        .field("height", m.height)
        .field("vcodec", m.vcodec)
        .field("acodec", m.acodec)
        .field("fps", m.fps)
        .field("bitrate", m.bitrate)
        .field("format", m.format)
        .end_object();
    return w.take();
}

}  // namespace lumivex
