#include "recorder/remux.hpp"

#include "ffmpeg/mp4_check.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"

namespace lumivex {

std::string remux_to_mp4(const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
                         const std::filesystem::path& target, bool delete_source) {
    SpawnOptions o;
    o.program = path_utf8(ffmpeg);
    o.hide_window = true;
    o.args = {"-hide_banner", "-loglevel",  "error",          "-y", "-i", path_utf8(source), "-c", "copy",
              "-movflags",    "+faststart", path_utf8(target)};
    // Left to finish when the program ends: killing it would leave a cut-off file.
    o.kill_on_drop = false;
    const auto run = run_captured(o);
    // A target whose index could not be written (the disk filled up) does not play: the source
    // stays the recording.
    if (!run || !run->status.success() || !mp4_is_whole(target)) return platform::path_text(source);
    if (delete_source) {
        std::error_code ec;
        std::filesystem::remove(source, ec);
    }
    return platform::path_text(target);
}

}  // namespace lumivex
