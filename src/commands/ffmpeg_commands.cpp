// probe_media; the other commands of the media toolchain follow.
#include "commands/all_commands.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/media_probe.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

Result<std::string> probe_media(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string path = args.text("path");
    const Config cfg = config_snapshot(*state);
    const auto ffprobe = find_tool(cfg.ffmpegPath, "ffprobe");
    if (!ffprobe) return err(texts::kNoFfprobeInstall);
    auto info = probe_file(*ffprobe, path);
    if (!info) return err(info.error());
    return media_info_json(*info);
}

}  // namespace

void register_ffmpeg_commands(CommandTable& table) {
    table.add("probe_media", CommandMode::Async, probe_media);
}

}  // namespace lumivex
