// The fixed parameters of one recording, settled by start_recording and read by record_loop,
// and the ffmpeg command line of one segment.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/waitable.hpp"
#include "runtime/wake_signal.hpp"

namespace lumivex {

struct RecordJob {
    std::string task_id;
    std::string web_rid;            // empty for a recording of a bare stream address
    std::string stream_url;         // for the first segment
    std::string quality;            // used again when the loop picks a stream anew
    std::string kind;               // with it: the kind of line asked for ("flv", "hls"), blank for any
    std::string container;          // "ts", "mp4" or "flv"
    std::filesystem::path out_dir;  // created already
    std::string name;               // base of the file names, at most 40 characters
    std::string referer;            // the live site's root address
    std::string user_agent;
    std::uint64_t segment_seconds = 0;  // 0: no length limit
    bool rotate = true;
    bool reconnect = true;
    bool remux = false;
    bool delete_source = false;
    bool product_mode = false;
    bool product_only = false;
    std::filesystem::path ffmpeg_path;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<WakeSignal> wake;
    // Raised when the recording ends, so that its product scan closes its window; null when no
    // scan runs. A latch, so the scan's pauses end at once.
    std::shared_ptr<Latch> scan_stop;
};

// The longest stretch of media an MP4 segment's fragment holds; what a sudden end can lose.
inline constexpr std::uint64_t kMp4FragmentMicroseconds = 1'000'000;

// An HLS playlist's address (".m3u8" anywhere in it, as the site gives them); an FLV one otherwise.
bool is_hls_address(std::string_view stream_url);

// The arguments after the program name for one segment read from `stream_url` into `out_path`.
std::vector<std::string> segment_args(const RecordJob& job, std::string_view stream_url,
                                      const std::filesystem::path& out_path);

}  // namespace lumivex
