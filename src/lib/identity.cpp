#include "lib/identity.hpp"

namespace lumivex {

std::string_view app_version() { return LUMIVEX_VERSION; }

std::string main_window_title(std::string_view version) {
    if (version.size() >= 2 && version.ends_with(".0")) version.remove_suffix(2);
    return std::string(kProductName) + " v" + std::string(version);
}

}  // namespace lumivex
