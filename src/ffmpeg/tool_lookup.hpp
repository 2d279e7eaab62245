// Where ffmpeg and ffprobe are: a fixed walk over candidate places, run afresh on every call so
// that a build just installed, configured or put on PATH is found at once. Also the program's
// install and temporary folders, which the installer and the start-up clean-up share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace lumivex {

// The first hit for the tool ("ffmpeg" or "ffprobe"), or none. `configured` is the settings'
// ffmpegPath as stored (it is trimmed here). A hit is an existing entry that is not a folder,
// links followed; nothing else is checked. Never fails: what cannot be tested is skipped.
std::optional<std::filesystem::path> find_tool(std::string_view configured, std::string_view name);

// The folder builds are installed into: "bin" in the data folder, created when missing
// (a failure shows later, when a file is written there).
std::filesystem::path app_bin_dir();

// "temp" beside the executable when it can be made there, else "temp" in the data folder.
std::filesystem::path temp_dir();

// An existing entry that is not a folder, links followed.
bool is_existing_file(const std::filesystem::path& p);

// A path from UTF-8 text (the form every path arrives in from the page).
using platform::path_from_utf8;
// A path as the UTF-8 text a child process is started with (the native bytes here).
std::string path_utf8(const std::filesystem::path& p);
// The argument a child process is given for the path a text names (path_from_utf8).
std::string path_arg(std::string_view text);

}  // namespace lumivex
