// The program's identity: its name, its version and the title of its main window.
#pragma once

#include <string>
#include <string_view>

namespace lumivex {

inline constexpr std::string_view kProductName = "Lumivex";

// "7.3.0".
std::string_view app_version();

// "Lumivex v" and the version less one trailing ".0": "7.3.0" gives "Lumivex v7.3".
std::string main_window_title(std::string_view version);

}  // namespace lumivex
