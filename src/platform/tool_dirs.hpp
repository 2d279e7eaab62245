// Folders where ffmpeg builds are commonly installed on this system, searched by the tool lookup
// after the program's own folders and before PATH.
#pragma once

#include <filesystem>
#include <vector>

namespace lumivex::platform {

std::vector<std::filesystem::path> well_known_tool_dirs();

}  // namespace lumivex::platform
