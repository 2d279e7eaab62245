#include "support/real_ffmpeg.hpp"

#include "ffmpeg/tool_lookup.hpp"

namespace lumivex::test {

bool real_ffmpeg_missing() {
#ifdef _WIN32
    static const bool missing = !find_tool("", "ffmpeg") || !find_tool("", "ffprobe");
    return missing;
#else
    return false;
#endif
}

std::string real_tool(std::string_view name) {
    // Looked up once, before a test puts stand-ins where the lookup looks.
    static const std::string ffmpeg = path_utf8(find_tool("", "ffmpeg").value_or("ffmpeg"));
    static const std::string ffprobe = path_utf8(find_tool("", "ffprobe").value_or("ffprobe"));
    return name == "ffprobe" ? ffprobe : ffmpeg;
}

}  // namespace lumivex::test
