#include "ffmpeg/ffmpeg_status.hpp"

#include <vector>

#include "ffmpeg/tool_lookup.hpp"
#include "json/json_writer.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "state/app_state.hpp"
#include "state/paths.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t sep = p.find_first_of("\\/", start);
        const std::size_t end = sep == std::string_view::npos ? p.size() : sep;
        const std::string_view c = p.substr(start, end - start);
        if (!c.empty() && c != ".") out.push_back(c);
        start = end + 1;
    }
    return out;
}

bool is_drive(std::string_view c) {
    return c.size() == 2 && c[1] == ':' && ((c[0] >= 'a' && c[0] <= 'z') || (c[0] >= 'A' && c[0] <= 'Z'));
}

bool same_component(std::string_view a, std::string_view b, bool first) {
    if (first && is_drive(a) && is_drive(b)) return (a[0] | 0x20) == (b[0] | 0x20);
    return a == b;
}

}  // namespace

bool path_is_inside(std::string_view path, std::string_view folder) {
    const auto p = components(path);
    const auto f = components(folder);
    if (f.size() > p.size()) return false;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!same_component(p[i], f[i], i == 0)) return false;
    }
    return true;
}

std::string ffmpeg_version(const std::filesystem::path& ffmpeg) {
    SpawnOptions options;
    options.program = path_utf8(ffmpeg);
    options.args = {"-version"};
    options.hide_window = true;
    auto run = run_captured(options);
    if (!run) return {};
    const std::string out = to_valid_utf8(run->out);
    std::string_view first = out;
    if (const auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    return std::string(trim(first));
}

FfmpegStatus ffmpeg_status(AppState& state) {
    const Config cfg = config_snapshot(state);
    const auto ffmpeg = find_tool(cfg.ffmpegPath, "ffmpeg");
    const auto ffprobe = find_tool(cfg.ffmpegPath, "ffprobe");
    FfmpegStatus s;
    s.found = ffmpeg.has_value();
    s.ffprobe = ffprobe.has_value();
    if (ffmpeg) {
        s.path = platform::path_text(*ffmpeg);
        s.version = ffmpeg_version(*ffmpeg);
        s.downloaded = path_is_inside(s.path, platform::path_text(app_bin_dir()));
        const auto exe = exe_dir();
        s.bundled = exe && path_is_inside(s.path, platform::path_text(*exe));
    }
    return s;
}

std::string ffmpeg_status_json(const FfmpegStatus& s) {
    JsonWriter w;
    w.begin_object()
        .field("found", s.found)
        .field("path", s.path)
        .field("version", s.version)
        .field("ffprobe", s.ffprobe)
        .field("downloaded", s.downloaded)
        .field("bundled", s.bundled)
        .end_object();
    return w.take();
}

Result<std::string> set_ffmpeg_path(AppState& state, const std::string& path) {
    const auto saved = update_config(
        state, [&](Config& c) { c.ffmpegPath = path; }, ConfigChange::only_when_saved);
    if (!saved) return err(saved.error());
    return serialize_config(*saved);
}

}  // namespace lumivex
