// The environment for a program a test starts (this process's own, with some entries replaced),
// and setting this process's variables.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumivex::test {

// This process's environment with the given NAME=value entries (which win over inherited ones).
std::vector<std::string> environment_with(const std::vector<std::string>& extra_env);

// Sets or removes a variable of this process, as UTF-8.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// The variable that moves the program's data folder: on Windows the tests' own (the program
// follows the shell's known folder, not %APPDATA%), $XDG_DATA_HOME here.
#ifdef _WIN32
inline constexpr const char* kDataHomeVar = "LUMIVEX_TEST_APPDATA";
#else
inline constexpr const char* kDataHomeVar = "XDG_DATA_HOME";
#endif

// The entry "VAR=dir" of that variable, for a program's environment.
std::string data_home_entry(const std::filesystem::path& dir);

}  // namespace lumivex::test
