// UTF-8 and the UTF-16 of the Windows API.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex::platform {

std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view utf16);

// A variable's value as the system holds it (set but empty is ""), or none when it is not set.
std::optional<std::wstring> env_wide(const wchar_t* name);

// A variable naming a folder: none when it is missing, relative (it would name a folder below the
// current one) or holds unpaired surrogates.
std::optional<std::filesystem::path> env_absolute_dir(const wchar_t* name);

}  // namespace lumivex::platform
