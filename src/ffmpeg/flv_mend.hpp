// Mending an FLV that ffmpeg left cut short: a file that ends inside a tag has no duration a
// player can read from its last tag, and decodes a broken frame at its end.
#pragma once

#include <filesystem>

namespace lumivex {

enum class FlvMend {
    whole,       // it ends after a whole tag: left as it is
    mended,      // trimmed back to its last whole tag
    unplayable,  // not FLV, or not one whole tag after its header
};

FlvMend mend_cut_flv(const std::filesystem::path& file);

}  // namespace lumivex
