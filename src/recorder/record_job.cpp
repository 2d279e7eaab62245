#include "recorder/record_job.hpp"

#include <fmt/format.h>

#include "ffmpeg/ffmpeg_args.hpp"
#include "ffmpeg/tool_lookup.hpp"

namespace lumivex {

bool is_hls_address(std::string_view stream_url) {
    return stream_url.find(".m3u8") != std::string_view::npos;
}

std::vector<std::string> segment_args(const RecordJob& job, std::string_view stream_url,
                                      const std::filesystem::path& out_path) {
    std::vector<std::string> a;
    const bool hls = is_hls_address(stream_url);
    if (hls) {
        a = {"-reconnect", "1", "-reconnect_streamed", "1", "-reconnect_delay_max", "5"};
    }
    const std::vector<std::string> run = ffmpeg_run_args();
    a.insert(a.end(), run.begin(), run.end());
    a.insert(a.end(),
             {"-rw_timeout", "15000000", "-user_agent", job.user_agent, "-headers",
              fmt::format("Referer: {}\r\n", job.referer), "-i", std::string(stream_url), "-c", "copy"});
    // HLS carries AAC with ADTS headers, which neither FLV nor MP4 can hold; ffmpeg fails at the
    // first audio packet unless they are taken off (older builds, 4.1 among them, for FLV too).
    if (hls && (job.container == "flv" || job.container == "mp4"))
        a.insert(a.end(), {"-bsf:a", "aac_adtstoasc"});
    if (job.segment_seconds != 0) a.insert(a.end(), {"-t", std::to_string(job.segment_seconds)});
    // Every packet goes to the file as it comes, so that a sudden end of the program (or of the
    // machine) loses no more than the packets in flight.
    a.insert(a.end(), {"-flush_packets", "1"});
    if (job.container == "flv") {
        // The header gets no duration ahead of the media: ffmpeg would write the -t figure there
        // and correct it only on a clean close, so a cut-off file would claim the whole length.
        a.insert(a.end(), {"-flvflags", "no_duration_filesize", "-f", "flv"});
    } else if (job.container == "mp4") {
        // Fragmented: the index comes first and grows with every fragment, so the file plays
        // however it ends and a stop needs no rewrite of the whole file. ffmpeg holds a fragment
        // in memory until it is cut, so fragments end at most a second after they start, also
        // where no video key frame comes (audio only).
        a.insert(a.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
                           std::to_string(kMp4FragmentMicroseconds), "-f", "mp4"});
    } else {
        a.insert(a.end(), {"-f", "mpegts"});
    }
    a.insert(a.end(), {"-y", path_utf8(out_path)});
    return a;
}

}  // namespace lumivex
