// Mending a fragmented MP4 that ffmpeg left cut short (killed, or its disk full): a cut inside a
// fragment's header leaves a file that does not open, a cut inside its media one that claims
// samples it does not hold.
#pragma once

#include <filesystem>

namespace lumivex {

enum class Mp4Mend {
    whole,       // nothing was cut: left as it is
    mended,      // trimmed back to its last whole sample; it opens and plays to there
    unplayable,  // no index, or no media after it: nothing in it plays
};

// Trims the file's last fragment to the samples it holds whole (its header rewritten to list only
// those), or drops that fragment when it holds none, so that no sample that plays is given up.
// A file that is not a fragmented MP4 and not whole is unplayable (and left unchanged).
Mp4Mend mend_cut_mp4(const std::filesystem::path& file);

}  // namespace lumivex
