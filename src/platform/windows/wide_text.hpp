// UTF-8 and the UTF-16 of the Windows API.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace lumivex::platform {

std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view utf16);

// A variable's value as the system holds it (set but empty is ""), or none when it is not set.
std::optional<std::wstring> env_wide(const wchar_t* name);

// A variable naming a folder: none when it is missing, relative (it would name a folder below the
// current one) or holds unpaired surrogates.
std::optional<std::filesystem::path> env_absolute_dir(const wchar_t* name);

// os_error_text with the message's inserts ("%1": a file, a program) filled with `insert`; an
// empty one drops them.
std::string os_error_text_naming(const std::error_code& code, std::wstring_view insert);

}  // namespace lumivex::platform
