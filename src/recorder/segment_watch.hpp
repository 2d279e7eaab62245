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

// A segment that gets no new media this long is stuck. A healthy stream goes about a
// second without new media; ffmpeg rides out a stream that falls silent for up to two of its 15 s
// read time-outs (25 s of silence, and it records on) and then ends by itself; a stream of bytes
// that are no media holds it for good (bench/record_stall_site_bench). So no stall that ffmpeg
// would have come through is cut, and the bytes that are no media end a segment as soon as a
// silence would.
inline constexpr std::chrono::seconds kStallLimit{30};

class SegmentWatch {
public:
    // `made`: the identity of the file the segment made under its name; none when it could not
    // make one, and the first file ffmpeg makes there is taken for its own.
    SegmentWatch(std::filesystem::path file, std::optional<platform::FileIdentity> made);

    enum class Sign { none, file_lost, stalled };
    // One look at the file, with the media ffmpeg last reported (microseconds written).
    Sign look(std::uint64_t out_time_us);

    // The length of the segment's own file at its path; none when the path holds no file of its
    // own (or cannot be looked at).
    std::optional<std::uint64_t> own_length() const;

private:
    std::filesystem::path file_;
    std::optional<platform::FileIdentity> made_;
    std::uint64_t media_ = 0;                            // microseconds ffmpeg reported
    std::uint64_t length_ = 0;                           // of the file
    std::chrono::steady_clock::time_point media_since_;  // real time
};

}  // namespace lumivex
