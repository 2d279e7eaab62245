#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include "util/text.hpp"

namespace lumivex::platform {

namespace {

bool is_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Whether a high surrogate at `i` is followed by a low one: the two are one character.
bool pair_at(std::wstring_view s, std::size_t i) {
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A path that names the same folder whatever the current drive and folder are: "C:\..." or a
// network or device path ("\\server\share\...", "\\?\..."). The standard library of MinGW
// takes a network path for a relative one.
bool is_full_path(std::wstring_view p) {
    if (p.size() < 3) return false;
    const wchar_t drive = static_cast<wchar_t>(p[0] | 0x20);
    if (drive >= L'a' && drive <= L'z' && p[1] == L':') return is_separator(p[2]);
    return is_separator(p[0]) && is_separator(p[1]) && !is_separator(p[2]);
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string from_wide(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t u = utf16[i];
        if (pair_at(utf16, i)) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (is_surrogate(utf16[i])) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::optional<std::wstring> env_wide(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    return value;
}

std::optional<std::filesystem::path> env_absolute_dir(const wchar_t* name) {
    const auto found = env_wide(name);
    if (!found) return std::nullopt;
    const std::wstring& value = *found;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (pair_at(value, i)) {
            ++i;
        } else if (is_surrogate(value[i])) {
            return std::nullopt;
        }
    }
    // A relative value would name a folder below the current one.
    if (!is_full_path(value)) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace lumivex::platform
