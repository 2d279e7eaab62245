// The executable names and PATH lists of Windows.
#include "platform/platform.hpp"

namespace lumivex::platform {

std::string_view executable_suffix() { return ".exe"; }

// Entries end at ';'; a stretch in double quotes is kept together, without its quotes.
std::vector<std::string> split_path_list(std::string_view value) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (const char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

}  // namespace lumivex::platform
