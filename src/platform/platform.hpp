// What the operating system answers differently: the per-user data folder, the program's own
// path, error texts, executable names and path lists, environment variables, local time, paths
// from text, and opening files with other programs. Bodies live in posix/ and windows/.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/result.hpp"

namespace lumivex::platform {

// The per-user application-data base folder (the roaming AppData known folder on Windows,
// $XDG_DATA_HOME or ~/.local/share here), or none when it cannot be resolved.
std::optional<std::filesystem::path> user_data_base_dir();

// Full path of the running executable, or none.
std::optional<std::filesystem::path> executable_path();

// The system's description of an error followed by " (os error N)". Codes the system gives
// (errno here, GetLastError on Windows) are of std::system_category().
std::string os_error_text(const std::error_code& code);

// A code the system gave, as an error code.
inline std::error_code os_error(int code) { return {code, std::system_category()}; }

// os_error_text of the error code the last failed system call left behind.
std::string last_os_error_text();

// The file-name suffix of executables ("" here, ".exe" on Windows).
std::string_view executable_suffix();

// Splits a PATH-like variable the way the system does.
std::vector<std::string> split_path_list(std::string_view value);

// The file names under which a PATH entry holds the program `name`, in the order they count:
// the name itself here; on Windows the name with each extension of PATHEXT that starts without
// a command interpreter (.com, .exe), as a file without one does not start at all.
std::vector<std::string> path_program_names(std::string_view name);

// Shows a file or folder in the desktop's file manager: a folder opened, anything else shown
// selected in the folder that holds it. Both open operations below return once the program they
// chose has started (or within a few seconds), never waiting for its end; the error is the
// system's text, or the opener's, for why nothing could be shown.
Status reveal_path(const std::string& path);

// Opens a file or folder with its default program.
Status open_with_shell(const std::string& path);

// A path as valid UTF-8 text that names it exactly: path_from_utf8 gives the path back. On POSIX a
// byte of the name that is not UTF-8 is written as a code point of U+EF80..U+EFFF (and so are the
// bytes of such a code point in the name); on Windows a lone surrogate becomes U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The path a UTF-8 text names (never through the system's narrow code page); the text of
// path_text names the path it came from.
std::filesystem::path path_from_utf8(std::string_view utf8);

// An environment variable as UTF-8, or none when it is not set.
std::optional<std::string> env_text(const char* name);

// A moment in local time.
std::tm local_time(std::time_t t);

}  // namespace lumivex::platform
