// One of the program's own files in the data folder (config.json, monitors.json). Writes replace
// it atomically, one after another. A file the reader rejected at start is kept beside it as
// "<name>.bad-<time stamp>" before the first write replaces it, so nothing the user had is lost.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "util/result.hpp"

namespace lumivex {

class StoredFile {
public:
    StoredFile(std::string name, mode_t mode) : name_(std::move(name)), mode_(mode) {}

    // The file's text, or none when it is missing or cannot be read. A file that exists but
    // cannot be read is marked for keeping, like a rejected one.
    std::optional<std::string> load();

    // Marks the file read at start as rejected: it is kept before the first replacement.
    void mark_rejected() { keep_old_.store(true); }

    // Replaces the file whole; the error is the system's text.
    Status replace(std::string_view text);

    const std::string& name() const { return name_; }

private:
    std::string name_;
    mode_t mode_;
    std::atomic<bool> keep_old_{false};
    std::mutex write_mu_;  // only ever held for the file write itself
};

}  // namespace lumivex
