#include "commands/all_commands.hpp"

namespace lumivex {

// The media toolchain's commands (probe, split, transcode, status, path, install).
void register_ffmpeg_commands(CommandTable&) {}

}  // namespace lumivex
