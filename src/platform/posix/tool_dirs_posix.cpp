#include "platform/tool_dirs.hpp"

namespace lumivex::platform {

// Builds installed here land in /usr/bin or /usr/local/bin, which PATH already covers.
std::vector<std::filesystem::path> well_known_tool_dirs() { return {}; }

}  // namespace lumivex::platform
