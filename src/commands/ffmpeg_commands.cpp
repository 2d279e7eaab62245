// probe_media, split, transcode, ffmpeg_status, set_ffmpeg_path and install_ffmpeg.
#include "commands/all_commands.hpp"
#include "ffmpeg/ffmpeg_status.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/installer.hpp"
#include "ffmpeg/media_probe.hpp"
#include "ffmpeg/split.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "ffmpeg/transcode.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

// ffprobe is looked up from the settings' ffmpeg path; when none is found the answer is the
// install hint and the file is never probed.
Result<std::string> probe_media(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string path = args.text("path");
    const Config cfg = config_snapshot(*state);
    const auto ffprobe = find_tool(cfg.ffmpegPath, "ffprobe");
    if (!ffprobe) return err(texts::kNoFfprobeInstall);
    auto info = probe_file(*ffprobe, path);
    if (!info) return err(info.error());
    return media_info_json(*info);
}

// Shared by split and transcode: a started task answers its record as JSON, and a refused start
// answers its error text unchanged.
Result<std::string> record_answer(Result<TaskRecord> started) {
    if (!started) return err(started.error());
    return task_json(*started);
}

Result<std::string> split(const std::shared_ptr<AppState>& state, const Args& args) {
    // A malformed "opts" throws ArgsError inside args.record, which becomes the failure answer, so
    // start_split never runs.
    return record_answer(start_split(state, args.record<SplitOptions>("opts", read_split_options)));
}

Result<std::string> transcode(const std::shared_ptr<AppState>& state, const Args& args) {
    return record_answer(
        start_transcode(state, args.record<TranscodeOptions>("opts", read_transcode_options)));
}

// The status is itself the answer, so this never fails once reached, whatever the status reports.
Result<std::string> status(const std::shared_ptr<AppState>& state, const Args&) {
    return ffmpeg_status_json(ffmpeg_status(*state));
}

// The result of set_ffmpeg_path, success or error, is passed on as the answer.
Result<std::string> set_path(const std::shared_ptr<AppState>& state, const Args& args) {
    return set_ffmpeg_path(*state, args.text("path"));
}

Result<std::string> install(const std::shared_ptr<AppState>& state, const Args&) {
    // The task holds its own copy of the state pointer, so the state outlives this call; null
    // means only that the install was started, and a failed spawn is the only error.
    if (Status started = state->runtime.spawn([state] { install_task(state); }); !started) {
        return err(started.error());
    }
    return std::string("null");
}

}  // namespace

void register_ffmpeg_commands(CommandTable& table) {
    // Each finds ffmpeg through the settings' path.
    constexpr Touches kSettings = reads(stored::kSettings);
    table.add("probe_media", CommandMode::Async, kSettings, probe_media);
    table.add("split", CommandMode::Async, kSettings, split);
    table.add("transcode", CommandMode::Async, kSettings, transcode);
    table.add("ffmpeg_status", CommandMode::Async, kSettings, status);
    // Ordered and writing the settings, so every later reader of them, these async commands
    // included, begins only after the new path is in place.
    table.add("set_ffmpeg_path", CommandMode::Ordered, writes(stored::kSettings), set_path);
    table.add("install_ffmpeg", CommandMode::Async, kSettings, install);
}

}  // namespace lumivex
