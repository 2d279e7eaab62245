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

}  // namespace lumivex::test
