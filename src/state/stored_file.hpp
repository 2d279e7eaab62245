// One of the program's own files in the data folder (config.json, monitors.json). Writes replace
// it atomically, one after another. A file the reader rejected at start is kept beside it as
// "<name>.bad-<time stamp>" before the first write replaces it, so nothing the user had is lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/atomic_file.hpp"
#include "util/result.hpp"

namespace lumivex {

class StoredFile {
public:
    // Larger files are not read: they are rejected like malformed ones.
    static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

    StoredFile(std::string name, std::filesystem::perms mode) : name_(std::move(name)), mode_(mode) {}

    // Removes the temporary files that writes cut off by a crash left beside the file.
    void remove_stale_temporaries();

    // The file's text, or none when it is missing or cannot be read. A file that exists but
    // cannot be read (or is no regular file, or is too large) is marked for keeping, like a
    // rejected one.
    std::optional<std::string> load();

    // Marks the file read at start as rejected: it is kept before the first replacement.
    void mark_rejected() { keep_old_.store(true); }

    // Replaces the file whole with `text`; the error is the system's text.
    Status replace(std::string_view text);
    // The same in two steps: the text written beside the file and flushed to disk, which may be
    // done before the writers' turn, and the move into place, done in it.
    Result<PreparedFile> prepare(std::string_view text);
    Status commit(PreparedFile& prepared);

    // The turn of one change: whoever holds it reads the state, writes it and applies it before
    // the next change may begin, so the file is always written with the newest state and never
    // goes back to an older one.
    std::unique_lock<std::mutex> turn() { return std::unique_lock(turn_mu_); }

    const std::string& name() const { return name_; }

    // How many replacements succeeded, and the bytes written for them (also for texts prepared
    // and then dropped, which were written all the same).
    std::uint64_t replacements() const { return replacements_.load(); }
    std::uint64_t bytes_written() const { return bytes_written_.load(); }

private:
    std::string name_;
    std::filesystem::perms mode_;
    std::atomic<bool> keep_old_{false};
    std::atomic<std::uint64_t> replacements_{0};
    std::atomic<std::uint64_t> bytes_written_{0};
    std::mutex write_mu_;  // only ever held for the file write itself
    std::mutex turn_mu_;   // held for one change and its write; no lock of the state is held with it
};

}  // namespace lumivex
