// Replacing a file whole: the text goes to a temporary file in the same folder, is flushed to
// disk and renamed over the old file, so a crash or a full disk never leaves a cut-off file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "util/result.hpp"

namespace lumivex {

// Writes `data` to `path` atomically with the given permission bits. The error is the system's
// text; the old file is then untouched.
Status replace_file(const std::filesystem::path& path, std::string_view data, mode_t mode);

// Reads a whole file; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace lumivex
