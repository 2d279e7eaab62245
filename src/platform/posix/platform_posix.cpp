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

namespace {

// A name's bytes that are not UTF-8 have no Unicode form. Each is written as one code point of
// the private-use block U+EF80..U+EFFF (byte 0x80 + n as U+EF80 + n), so that the text is valid
// UTF-8 and still names the path exactly; a name that holds a code point of that block itself
// has its bytes written so too, so that reading the text back gives those bytes again.
constexpr char32_t kByteBlock = 0xEF00;

bool in_byte_block(char32_t c) { return c >= kByteBlock + 0x80 && c <= kByteBlock + 0xFF; }

// Any text of the block starts with one of these two byte pairs.
bool may_hold_byte_block(std::string_view s) {
    return s.find("\xEE\xBE") != std::string_view::npos || s.find("\xEE\xBF") != std::string_view::npos;
}

}  // namespace

std::string path_text(const std::filesystem::path& p) {
    const std::string& bytes = p.native();
    if (is_valid_utf8(bytes) && !may_hold_byte_block(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t before = pos;
        const char32_t c = next_code_point(bytes, pos);
        if ((c == 0xFFFD && pos - before == 1) || in_byte_block(c)) {
            for (std::size_t i = before; i < pos; ++i)
                append_utf8(out, kByteBlock + static_cast<unsigned char>(bytes[i]));
        } else {
            out.append(bytes, before, pos - before);
        }
    }
    return out;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    if (!may_hold_byte_block(utf8)) return std::filesystem::path(utf8);
    std::string bytes;
    bytes.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t before = pos;
        const char32_t c = next_code_point(utf8, pos);
        if (in_byte_block(c)) {
            bytes += static_cast<char>(c - kByteBlock);
        } else {
            bytes.append(utf8.substr(before, pos - before));
        }
    }
    return std::filesystem::path(std::move(bytes));
}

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
