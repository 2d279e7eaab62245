// Files written piece by piece (a download, a program unpacked from an archive), files opened
// for the archive reader, folders made, and which file a path names, with the system's error
// texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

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

// Makes a folder and its missing parents; nothing when it is there. The error is the system's
// own, also on Windows for a drive or share that is not there (an unplugged drive, an unmapped
// network drive): "path not found", where the library's walk towards the root goes astray.
std::error_code make_folders(const std::filesystem::path& dir);

// Which file a path names: the device and inode here, the volume's serial number and the file's
// index on Windows. A file put in place of another under its name is another file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a look at a path finds there.
struct FileFacts {
    FileIdentity identity;
    std::uint64_t size = 0;
    bool regular = false;  // a file, not a folder or a device
};

// The facts of the entry at the path (links followed); none when nothing is there. The error is
// the system's text when it could not be asked (a folder it may not read, a dead mount).
Result<std::optional<FileFacts>> file_facts(const std::filesystem::path& path);

// Creates an empty file where no entry is: the new file's identity, or none (and nothing changed)
// when an entry is there already.
Result<std::optional<FileIdentity>> create_new_file(const std::filesystem::path& path);

// A read-only descriptor of the C runtime for a file, which the caller closes with
// close_descriptor.
Result<int> open_for_reading(const std::filesystem::path& path);
void close_descriptor(int fd);

}  // namespace lumivex::platform
