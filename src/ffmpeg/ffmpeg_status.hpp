// What the settings view shows about ffmpeg (found or not, where, which build, downloaded or
// shipped beside the program) and the setting of its path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace lumivex {

struct AppState;

struct FfmpegStatus {
    bool found = false;
    std::string path;
    std::string version;
    bool ffprobe = false;
    bool downloaded = false;  // inside app_bin_dir
    bool bundled = false;     // inside the executable's folder

    bool operator==(const FfmpegStatus&) const = default;
};

// The first line of "<ffmpeg> -version", trimmed; empty when nothing could be learned.
std::string ffmpeg_version(const std::filesystem::path& ffmpeg);

// Whether `path` lies in `folder`, compared by components: both split at '\' and '/', empty and
// "." components dropped, a drive letter compared without regard to case, the rest exactly.
bool path_is_inside(std::string_view path, std::string_view folder);

FfmpegStatus ffmpeg_status(AppState& state);
std::string ffmpeg_status_json(const FfmpegStatus& s);

// Stores the path as given (not trimmed, not checked) once the settings file is written; the
// new settings as JSON, or the write error with nothing changed.
Result<std::string> set_ffmpeg_path(AppState& state, const std::string& path);

}  // namespace lumivex
