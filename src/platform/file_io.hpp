// Files written piece by piece (a download, a program unpacked from an archive) and files opened
// for the archive reader, with the system's error texts.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "util/result.hpp"

namespace lumivex::platform {

class FileWriter {
public:
    // Creates the file or truncates an existing one. An executable file is made runnable by
    // everyone (nothing to do where executables are known by their name).
    static Result<std::unique_ptr<FileWriter>> create(const std::filesystem::path& path, bool executable);

    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    Status write_all(std::string_view data);
    // Closes the file; later calls do nothing.
    Status close();

private:
    explicit FileWriter(int fd) : fd_(fd) {}
    int fd_;
};

// Appends `data` to the file (created when missing) in one write, so that lines appended by
// different threads never interleave. Failures are ignored: it is for logs.
void append_to_file(const std::filesystem::path& path, std::string_view data);

// Creates an empty file where no entry is; false (and nothing changed) when one is there already.
Result<bool> create_new_file(const std::filesystem::path& path);

// A read-only descriptor of the C runtime for a file, which the caller closes with
// close_descriptor.
Result<int> open_for_reading(const std::filesystem::path& path);
void close_descriptor(int fd);

}  // namespace lumivex::platform
