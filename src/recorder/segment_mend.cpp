/*
 * Chooses the MP4 or FLV mender by container name; any other container is reported playable and
 * left untouched.
 */
#include "recorder/segment_mend.hpp"

#include "ffmpeg/flv_mend.hpp"
#include "ffmpeg/mp4_mend.hpp"

namespace lumivex {

bool mend_segment_file(const std::filesystem::path& file, std::string_view container) {
    if (container == "mp4") return mend_cut_mp4(file) != Mp4Mend::unplayable;
    if (container == "flv") return mend_cut_flv(file) != FlvMend::unplayable;
    return true;
}

}  // namespace lumivex
