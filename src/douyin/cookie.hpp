// Cleaning a pasted or imported cookie text into one Cookie header value.
#pragma once

#include <string>
#include <string_view>

namespace lumivex {

// Trims, drops a "Cookie:" prefix, turns line breaks into "; " separators, collapses doubled
// semicolons and spaces, removes trailing semicolons and, when a guest value is given and the text
// has no "ttwid=", appends the guest cookie.
std::string normalize_cookie(std::string_view cookie, std::string_view ttwid);

}  // namespace lumivex
