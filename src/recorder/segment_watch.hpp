// What a recording keeps an eye on while a segment records: that the file at the segment's path
// is still the one it made (not deleted, moved away or replaced under its name), and that new
// media still comes (in ffmpeg's reports or in its file).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file_io.hpp"

namespace lumivex {

// A segment that gets no new media this long after its first is stuck. A healthy stream goes about
// a second without new media (one with a picture every five seconds or sound in bursts, as long as
// its gaps); ffmpeg rides out a stream that falls silent for up to two of its 15 s read time-outs
// (25 s of silence, and it records on) and then ends by itself; a stream of bytes that are no
// media holds it for good (bench/record_stall_site_bench). So no stall that ffmpeg would have come
// through is cut, and the bytes that are no media end a segment as soon as a silence would.
inline constexpr std::chrono::seconds kStallLimit{30};
// Before its first media ffmpeg is still reading the stream to learn what it carries, and writes
// nothing: a stream of a picture every few seconds, or of sound in bursts, takes it up to 90 s of
// an FLV stream's media (100 s for a picture every five seconds), which a live stream sends at real
// pace. A stream that sends nothing ends it sooner by its read time-out; only bytes that are no
// media hold it this long. Real time, as the stream's pace is.
inline constexpr std::chrono::seconds kStartStallLimit{150};

class SegmentWatch {
public:
    // `made`: the identity of the file the segment made under its name; none when it could not
    // make one, and the first file ffmpeg makes there is taken for its own.
    SegmentWatch(std::filesystem::path file, std::optional<platform::FileIdentity> made);

    enum class Sign { none, file_lost, stalled };
    // One look at the file, with the media ffmpeg last reported (microseconds written).
    Sign look(std::uint64_t out_time_us);
    // The limit a stall was measured against: kStartStallLimit before the first media, else
    // kStallLimit.
    std::chrono::seconds stall_limit() const { return started() ? kStallLimit : kStartStallLimit; }

    // The length of the segment's own file at its path; none when the path holds no file of its
    // own (or cannot be looked at).
    std::optional<std::uint64_t> own_length() const;

private:
    bool started() const { return media_ > 0 || length_ > 0; }

    std::filesystem::path file_;
    std::optional<platform::FileIdentity> made_;
    std::uint64_t media_ = 0;                            // microseconds ffmpeg reported
    std::uint64_t length_ = 0;                           // of the file
    std::chrono::steady_clock::time_point media_since_;  // real time
};

}  // namespace lumivex
