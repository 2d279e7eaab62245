#include "recorder/record_job.hpp"

#include <fmt/format.h>

#include "ffmpeg/tool_lookup.hpp"

namespace lumivex {

std::vector<std::string> segment_args(const RecordJob& job, std::string_view stream_url,
                                      const std::filesystem::path& out_path) {
    std::vector<std::string> a;
    const bool hls = stream_url.find(".m3u8") != std::string_view::npos;
    if (hls) {
        a = {"-reconnect", "1", "-reconnect_streamed", "1", "-reconnect_delay_max", "5"};
    }
    a.insert(a.end(), {"-hide_banner", "-loglevel", "warning"});
#ifndef _WIN32
    // On Windows ffmpeg reads its quit key from standard input, the one stop a hidden child
    // without a console takes; elsewhere SIGINT stops it.
    a.push_back("-nostdin");
#endif
    a.insert(a.end(), {"-nostats", "-progress", "pipe:1", "-rw_timeout", "15000000", "-user_agent",
                       job.user_agent, "-headers", fmt::format("Referer: {}\r\n", job.referer), "-i",
                       std::string(stream_url), "-c", "copy"});
    // HLS carries AAC with ADTS headers, which FLV cannot hold; older ffmpeg builds (4.1 among
    // them) do not take them off for FLV on their own and fail at the first audio packet.
    if (hls && job.container == "flv") a.insert(a.end(), {"-bsf:a", "aac_adtstoasc"});
    if (job.segment_seconds != 0) a.insert(a.end(), {"-t", std::to_string(job.segment_seconds)});
    // Every packet goes to the file as it comes, so that a sudden end of the program (or of the
    // machine) loses no more than the packets in flight.
    a.insert(a.end(), {"-flush_packets", "1"});
    if (job.container == "flv") {
        a.insert(a.end(), {"-f", "flv"});
    } else if (job.container == "mp4") {
        // Fragmented: the index comes first and grows with every fragment, so the file plays
        // however it ends and a stop needs no rewrite of the whole file.
        a.insert(a.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4"});
    } else {
        a.insert(a.end(), {"-f", "mpegts"});
    }
    a.insert(a.end(), {"-y", path_utf8(out_path)});
    return a;
}

}  // namespace lumivex
