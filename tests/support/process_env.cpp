#include "support/process_env.hpp"

#include <cstdlib>

#include "platform/platform.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/wide_text.hpp"
#else
extern char** environ;
#endif

namespace lumivex::test {

namespace {

std::vector<std::string> own_environment() {
    std::vector<std::string> env;
#ifdef _WIN32
    // The wide block: the narrow one is in the ANSI code page.
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
        // Entries of the drives' current folders ("=C:=C:\...") are no variables.
        if (*e != L'=') env.push_back(platform::from_wide(e));
    }
    FreeEnvironmentStringsW(block);
#else
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
#endif
    return env;
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& extra_env) {
    std::vector<std::string> env;
    for (const std::string& entry : own_environment()) {
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const std::string& x : extra_env) overridden |= x.substr(0, x.find('=')) == name;
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return env;
}

std::string data_home_entry(const std::filesystem::path& dir) {
    return std::string(kDataHomeVar) + "=" + platform::path_text(dir);
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // Both the C runtime's copy and the system's block (what the program reads), in that order:
    // the runtime removes an empty variable from both, while the system keeps it, empty.
    _wputenv_s(platform::to_wide(name).c_str(), platform::to_wide(value).c_str());
    SetEnvironmentVariableW(platform::to_wide(name).c_str(), platform::to_wide(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
    _wputenv_s(platform::to_wide(name).c_str(), L"");
    SetEnvironmentVariableW(platform::to_wide(name).c_str(), nullptr);
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace lumivex::test
