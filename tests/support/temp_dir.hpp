// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace lumivex::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8 (never the narrow code page of Windows).
    std::filesystem::path operator/(std::string_view name) const {
        return path_ / platform::path_from_utf8(name);
    }

private:
    std::filesystem::path path_;
};

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);
// Reads the file until it holds all of `parts` (another thread or process writes it), at most
// 10 s; gives what it read last.
std::string read_text_holding(const std::filesystem::path& path,
                              std::initializer_list<std::string_view> parts);

// Sets the last-write time of a file or a folder (the standard library cannot set a folder's on
// Windows).
void set_write_time(const std::filesystem::path& path, std::filesystem::file_time_type time);

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_old_ = false;
    std::string old_;
};

}  // namespace lumivex::test
