/*
 * Makes test stream clips with the real ffmpeg. Each picture (size, rate, sound pattern) gets one
 * ten-second base encode, which is looped and stream-copied to the requested length, either as FLV
 * or as one-second HLS segments. Results are cached by a key of picture and length under one
 * mutex, so each clip is encoded once per test process and later callers share one parsed object.
 * parse_flv splits an FLV file into set-up tags and media tags with offsets, timestamps and
 * key-frame marks, and with_timestamp rewrites a tag's time for replay.
 */
#include "support/stream_clips.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {
namespace {

namespace fs = std::filesystem;

// Length of each base encode; a sound burst period must divide it so that looping keeps the bursts
// evenly spaced.
constexpr int kBaseSeconds = 10;

// Clips are made one at a time and kept for the life of the test process, in its own folder.
struct ClipCache {
    std::mutex mu;
    TempDir dir;
    // Base encodes by picture key; their files stay on disk because later clips loop them.
    std::map<std::string, fs::path> bases;
    // Parsed clips by clip key; their files are removed once read.
    std::map<std::string, std::shared_ptr<const FlvClip>> flv;
    std::map<std::string, std::shared_ptr<const HlsClip>> hls;
};

ClipCache& cache() {
    static ClipCache c;
    return c;
}

void run_ffmpeg(const std::vector<std::string>& args) {
    SpawnOptions o;
    o.program = real_tool("ffmpeg");
    // -nostdin keeps ffmpeg off the test's standard input, and -y overwrites an output left from
    // an earlier run.
    o.args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    const auto run = run_captured(o);
    if (!run.ok()) throw std::runtime_error("cannot run ffmpeg: " + run.error());
    if (!run->status.success()) throw std::runtime_error("ffmpeg failed making a stream clip: " + run->err);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + platform::path_text(path));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// For 640x360 at 30 fps without sound the key is "640x360@30-mute"; with sound every 2 seconds it
// is "640x360@30-sound2".
std::string picture_key(const StreamClip& clip) {
    std::ostringstream key;
    if (clip.video) {
        key << clip.width << "x" << clip.height << "@" << clip.fps;
    } else {
        key << "audio";
    }
    if (!clip.audio) key << "-mute";
    if (clip.audio_every > 0) key << "-sound" << clip.audio_every;
    return key.str();
}

std::string clip_key(const StreamClip& clip) {
    std::ostringstream key;
    // The length is printed in the stream's default format, e.g. "640x360@30-mute-4.5", so 4.5 and
    // 4.50 share a key.
    key << picture_key(clip) << "-" << clip.seconds;
    return key.str();
}

// The arguments that encode `seconds` of the clip's picture and sound, up to the output.
std::vector<std::string> encode_args(const StreamClip& clip, const std::string& seconds) {
    // The !(x > 0) form also rejects a NaN rate; a sound period of 3 fails because 10 % 3 is 1.
    if (!(clip.fps > 0) || !(clip.video || clip.audio) ||
        (clip.audio_every > 0 && kBaseSeconds % clip.audio_every != 0))
        throw std::invalid_argument(
            "a stream clip needs a positive frame rate, a track, and sound bursts within ten seconds");
    std::ostringstream rate;
    rate << clip.fps;
    // Key-frame interval in frames is the rate rounded, at least 1: 29.97 fps gives 30, and 0.4
    // gives 1.
    const std::string gop = std::to_string(std::max(1L, std::lround(clip.fps)));
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    std::vector<std::string> args;
    if (clip.video) args = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate.str()};
    if (clip.audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"});
    args.insert(args.end(), {"-t", seconds});
    // The frames between the bursts are dropped, keeping their neighbours' timestamps.
    if (clip.audio && clip.audio_every > 0)
        args.insert(args.end(), {"-af", "aselect='lt(mod(t," + std::to_string(clip.audio_every) + "),1)'"});
    // A key frame every second exactly, so that joins and segment cuts land on one.
    if (clip.video) {
        // -sc_threshold 0 stops extra key frames at scene changes, so key frames come exactly
        // every gop frames.
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", gop, "-keyint_min", gop,
                                 "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
    }
    if (clip.audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    return args;
}

// The ten-second encode that every clip of this picture loops. Called with the cache locked.
const fs::path& base_clip(ClipCache& c, const StreamClip& clip) {
    const std::string key = picture_key(clip);
    // Returned by reference; std::map keeps the path valid as other entries are added.
    if (const auto it = c.bases.find(key); it != c.bases.end()) return it->second;
    const fs::path out = c.dir / ("base-" + key + ".flv");
    auto args = encode_args(clip, std::to_string(kBaseSeconds));
    // A live stream's metadata carries no duration.
    args.insert(args.end(), {"-flvflags", "no_duration_filesize", "-f", "flv", platform::path_text(out)});
    run_ffmpeg(args);
    return c.bases.emplace(key, out).first->second;
}

// The arguments that read `clip.seconds` of the looped base.
std::vector<std::string> looped_input(ClipCache& c, const StreamClip& clip) {
    if (!(clip.seconds > 0)) throw std::invalid_argument("a stream clip needs a positive length");
    std::ostringstream seconds;
    seconds << clip.seconds;
    // ffmpeg loops an input by the time of its last packet: bursts of sound alone would close up.
    // Sound is cheap to encode at full length.
    if (!clip.video && clip.audio_every > 0) return encode_args(clip, seconds.str());
    // The base is copied without re-encoding; e.g. 25 seconds loops the ten-second base two and a
    // half times.
    return {"-stream_loop", "-1",          "-i", platform::path_text(base_clip(c, clip)),
            "-t",           seconds.str(), "-c", "copy"};
}

// Reads n bytes at `at` as a big-endian unsigned number; callers keep at + n within the string.
std::uint32_t be(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

}  // namespace

FlvClip parse_flv(std::string bytes) {
    FlvClip clip;
    if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) throw std::runtime_error("not an FLV file");
    // The header's data offset plus the 4-byte previous-tag-size field after it; a 9-byte header
    // gives 13.
    clip.header_size = be(bytes, 5, 4) + 4;
    std::size_t at = clip.header_size;
    bool in_media = false;
    std::uint32_t last_ms = 0;
    while (at + 11 <= bytes.size()) {
        // FLV tag type in the low five bits: 8 audio, 9 video, 18 script data.
        const int type = static_cast<unsigned char>(bytes[at]) & 0x1f;
        const std::size_t data = be(bytes, at + 1, 3);
        FlvTag tag;
        tag.offset = at;
        // An 11-byte tag header, the data, then the 4-byte size field that follows the tag, e.g.
        // 100 data bytes give 115.
        tag.size = 11 + data + 4;
        // Bytes 4 to 6 hold the low 24 bits of the time in milliseconds, and byte 7 holds the top
        // 8 bits.
        tag.ms = be(bytes, at + 4, 3) |
                 (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 7])) << 24);
        if (at + tag.size > bytes.size()) throw std::runtime_error("FLV file cut short");
        // For video the first data byte holds the frame type (high nibble) and the codec (low
        // nibble, 7 for AVC); for audio its high nibble is the format, 10 for AAC. The second byte
        // is the packet type.
        const unsigned char first = data > 0 ? static_cast<unsigned char>(bytes[at + 11]) : 0;
        // 0xff when there is no second byte, so it matches neither configuration (0) nor frames
        // (1).
        const unsigned char packet = data > 1 ? static_cast<unsigned char>(bytes[at + 12]) : 0xff;
        const bool avc = type == 9 && (first & 0x0f) == 7;
        const bool aac = type == 8 && (first >> 4) == 10;
        // Set-up tags are the metadata and the codec configurations (packet type 0).
        const bool setup = type == 18 || ((avc || aac) && packet == 0);
        // A key frame is an AVC tag of frame type 1 that carries frames.
        tag.key = avc && (first >> 4) == 1 && packet == 1;
        // Set-up tags count as configuration only before the first media tag; a later one stays in
        // the media in stream order.
        if (setup && !in_media) {
            clip.config.push_back(tag);
        } else {
            in_media = true;
            clip.media.push_back(tag);
            last_ms = std::max(last_ms, tag.ms);
        }
        at += tag.size;
    }
    // Without video a client may join at any frame.
    if (std::none_of(clip.media.begin(), clip.media.end(), [](const FlvTag& t) { return t.key; })) {
        // Audio-only clips: every tag becomes a join point.
        for (FlvTag& t : clip.media) t.key = true;
    }
    // The latest media timestamp, not counting the last frame's own duration: 9960 ms gives 9.96
    // seconds.
    clip.seconds = last_ms / 1000.0;
    clip.bytes = std::move(bytes);
    return clip;
}

// Takes a whole tag, header included (at least 8 bytes), and writes ms into the same bytes
// parse_flv reads it from.
std::string with_timestamp(std::string tag, std::uint32_t ms) {
    tag[4] = static_cast<char>((ms >> 16) & 0xff);
    tag[5] = static_cast<char>((ms >> 8) & 0xff);
    tag[6] = static_cast<char>(ms & 0xff);
    tag[7] = static_cast<char>((ms >> 24) & 0xff);
    return tag;
}

std::shared_ptr<const FlvClip> flv_clip(const StreamClip& clip) {
    ClipCache& c = cache();
    std::lock_guard lock(c.mu);
    const std::string key = clip_key(clip);
    if (const auto it = c.flv.find(key); it != c.flv.end()) return it->second;
    const fs::path out = c.dir / ("clip-" + key + ".flv");
    auto args = looped_input(c, clip);
    args.insert(args.end(), {"-flvflags", "no_duration_filesize", "-f", "flv", platform::path_text(out)});
    run_ffmpeg(args);
    auto parsed = std::make_shared<const FlvClip>(parse_flv(read_file(out)));
    // The clip's bytes are held in memory, so the file is no longer needed.
    fs::remove(out);
    return c.flv.emplace(key, std::move(parsed)).first->second;
}

std::shared_ptr<const HlsClip> hls_clip(const StreamClip& clip) {
    ClipCache& c = cache();
    std::lock_guard lock(c.mu);
    const std::string key = clip_key(clip);
    if (const auto it = c.hls.find(key); it != c.hls.end()) return it->second;
    const fs::path dir = c.dir / ("hls-" + key);
    fs::create_directories(dir);
    auto args = looped_input(c, clip);
    // One-second segments fit the one-second key frames; a list size of 0 keeps every segment in
    // the playlist, numbered from 0.
    args.insert(args.end(), {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-start_number", "0",
                             "-hls_segment_filename", platform::path_text(dir / "%d.ts"),
                             platform::path_text(dir / "index.m3u8")});
    run_ffmpeg(args);

    auto hls = std::make_shared<HlsClip>();
    std::istringstream playlist(read_file(dir / "index.m3u8"));
    std::string line;
    double duration = -1;
    while (std::getline(playlist, line)) {
        // Drops a carriage return so that the prefix and number parsing see bare lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("#EXT-X-TARGETDURATION:")) {
            // 22 is the length of the tag name, so only the number is parsed.
            hls->target_duration = std::stoi(line.substr(22));
        } else if (line.starts_with("#EXTINF:")) {
            duration = std::stod(line.substr(8));
        } else if (!line.empty() && line[0] != '#' && duration >= 0) {
            hls->segments.push_back({read_file(dir / line), hls->seconds, duration});
            hls->seconds += duration;
            // Reset, so a later URI line without its own #EXTINF is skipped.
            duration = -1;
        }
    }
    // The segments are held in memory, so the folder goes.
    fs::remove_all(dir);
    if (hls->segments.empty()) throw std::runtime_error("ffmpeg made no HLS segments");
    return c.hls.emplace(key, std::move(hls)).first->second;
}

}  // namespace lumivex::test
