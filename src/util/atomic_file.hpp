// Replacing a file whole: the text goes to a temporary file in the same folder, is flushed to
// disk and renamed over the old file, so a crash or a full disk never leaves a cut-off file.
// Bodies live in platform/posix/ and platform/windows/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace lumivex {

namespace file_modes {
inline constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr auto kReadableByAll =
    kOwnerOnly | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
}  // namespace file_modes

// Writes `data` to `path` atomically with the given permissions (where the system has them). The
// error is the system's text; the old file is then untouched.
Status replace_file(const std::filesystem::path& path, std::string_view data, std::filesystem::perms mode);

// The temporary files replace_file makes beside `path` are named "<file name><kTempInfix>XXXXXX".
inline constexpr std::string_view kTempInfix = ".tmp-";

// Reads a whole regular file of at most `max_bytes`; none when it cannot be opened or read, is not
// a regular file (a FIFO, a device: never waited on), or is larger.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace lumivex
