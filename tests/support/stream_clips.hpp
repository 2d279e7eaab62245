// Media for the fake stream server: lavfi clips made by the real ffmpeg at test time, once per
// test process, held in memory as FLV tags and as HLS segments.
//
// One ten-second base clip is encoded per picture size and frame rate; longer clips loop it with
// continuous timestamps (ffmpeg's -stream_loop, stream copy), so a long clip costs a remux, not
// an encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumivex::test {

// H.264 (key frame every second, or every frame below one a second) and AAC from testsrc and
// sine; either alone.
struct StreamClip {
    double seconds = 120;
    int width = 320;
    int height = 180;
    double fps = 25;  // may be below 1 (0.2: a picture every five seconds)
    bool video = true;
    bool audio = true;
    // With N > 0, audio only in the first second of every N (N divides ten); no audio packets
    // in between, as a stream that sends sound in bursts.
    int audio_every = 0;
};

// One tag of an FLV file: where it lies (with its trailing previous-tag-size field) and its time.
struct FlvTag {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::uint32_t ms = 0;
    bool key = false;  // a video key frame (any audio frame without video): where a client may join
};

struct FlvClip {
    std::string bytes;            // the whole file
    std::size_t header_size = 0;  // the file header with the first previous-tag-size field
    std::vector<FlvTag> config;   // metadata and codec set-up, sent to every client first
    std::vector<FlvTag> media;    // everything after, in file order
    double seconds = 0;
};

struct HlsSegment {
    std::string bytes;  // MPEG-TS
    double start = 0;   // media seconds
    double duration = 0;
};

struct HlsClip {
    std::vector<HlsSegment> segments;
    int target_duration = 1;
    double seconds = 0;
};

// The clip as FLV (live style: no duration in its metadata), made on first use.
std::shared_ptr<const FlvClip> flv_clip(const StreamClip& clip);
// The clip cut into TS segments of about a second, made on first use.
std::shared_ptr<const HlsClip> hls_clip(const StreamClip& clip);

// Splits an FLV file into its tags; throws std::runtime_error when it is not FLV.
FlvClip parse_flv(std::string bytes);

// `tag` (bytes of an FLV tag) with its timestamp replaced.
std::string with_timestamp(std::string tag, std::uint32_t ms);

}  // namespace lumivex::test
