#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "util/text.hpp"

namespace lumivex::platform {

std::optional<std::filesystem::path> user_data_base_dir() {
    // XDG: a relative $XDG_DATA_HOME is to be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::string os_error_text(const std::error_code& code) {
    if (code.category() != std::system_category() && code.category() != std::generic_category()) {
        return fmt::format("{} (os error {})", code.message(), code.value());
    }
    char buf[256];
    const char* text = strerror_r(code.value(), buf, sizeof buf);
    return fmt::format("{} (os error {})", text, code.value());
}

std::string last_os_error_text() { return os_error_text(os_error(errno)); }

std::string_view executable_suffix() { return ""; }

std::vector<std::string> path_program_names(std::string_view name) { return {std::string(name)}; }

std::vector<std::string> split_path_list(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = value.find(':', start);
        out.emplace_back(value.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
}

std::string path_text(const std::filesystem::path& p) { return to_valid_utf8(p.native()); }

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace lumivex::platform
