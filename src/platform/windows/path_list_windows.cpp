// The executable names and PATH lists of Windows, and PATHEXT.
#include <algorithm>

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

std::vector<std::string> path_program_names(std::string_view name) {
    const std::string extensions = env_text("PATHEXT").value_or(".COM;.EXE");
    std::vector<std::string> names;
    for (std::string ext : split_path_list(extensions)) {
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        if (ext != ".exe" && ext != ".com") continue;
        std::string file = std::string(name) + ext;
        if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(std::move(file));
    }
    return names;
}

}  // namespace lumivex::platform
