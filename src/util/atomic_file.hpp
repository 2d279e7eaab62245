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

// A file's new content, written beside it and flushed to disk but not yet in its place: the slow
// part of a replacement, which can be done before the writers' turn that only the move needs.
class PreparedFile {
public:
    PreparedFile(PreparedFile&& other) noexcept;
    PreparedFile& operator=(PreparedFile&&) = delete;
    PreparedFile(const PreparedFile&) = delete;
    // Removes the temporary file unless it was put in place.
    ~PreparedFile();

    // Moves the content over the file; the error is the system's text, and the old file is then
    // untouched. Done once.
    Status commit();

private:
    friend Result<PreparedFile> prepare_file(const std::filesystem::path&, std::string_view,
                                             std::filesystem::perms);
    PreparedFile(std::filesystem::path target, std::filesystem::path temp);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool pending_ = true;
};

// Writes `data` to a temporary file beside `path` with the given permissions (where the system
// has them) and flushes it to disk; the error is the system's text.
Result<PreparedFile> prepare_file(const std::filesystem::path& path, std::string_view data,
                                  std::filesystem::perms mode);

// Writes `data` to `path` atomically with the given permissions (where the system has them). The
// error is the system's text; the old file is then untouched.
Status replace_file(const std::filesystem::path& path, std::string_view data, std::filesystem::perms mode);

// The temporary files replace_file makes beside `path` are named "<file name><kTempInfix>XXXXXX".
inline constexpr std::string_view kTempInfix = ".tmp-";

// Reads a whole regular file of at most `max_bytes`; none when it cannot be opened or read, is not
// a regular file (a FIFO, a device: never waited on), or is larger.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace lumivex
