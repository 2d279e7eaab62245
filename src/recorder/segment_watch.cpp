#include "recorder/segment_watch.hpp"

#include <algorithm>

#include "runtime/clock.hpp"

namespace lumivex {

namespace {

// ffmpeg's progress reports (one each half second) take real time, whatever the program's clock
// runs at: a stall lasts at least ten of them.
constexpr std::chrono::seconds kFewestRealSeconds{5};

std::chrono::nanoseconds real_limit(bool started) {
    if (!started) return kStartStallLimit;
    return std::max<std::chrono::nanoseconds>(to_real(kStallLimit), kFewestRealSeconds);
}

}  // namespace

SegmentWatch::SegmentWatch(std::filesystem::path file, std::optional<platform::FileIdentity> made)
    : file_(std::move(file)), made_(made), media_since_(std::chrono::steady_clock::now()) {}

SegmentWatch::Sign SegmentWatch::look(std::uint64_t out_time_us) {
    const auto facts = platform::file_facts(file_);
    const auto now = std::chrono::steady_clock::now();
    // New media shows in ffmpeg's report or in its file: a stream that turns bad within ffmpeg's
    // first half second leaves media in the file and none in any report.
    const std::uint64_t length =
        facts && *facts && (!made_ || (*facts)->identity == *made_) ? (*facts)->size : 0;
    if (out_time_us > media_ || length > length_) {
        media_ = std::max(media_, out_time_us);
        length_ = std::max(length_, length);
        media_since_ = now;
    } else if (now - media_since_ >= real_limit(started())) {
        return Sign::stalled;
    }
    if (!facts) return Sign::none;  // no answer this time: the next look asks again
    if (!*facts) return made_ ? Sign::file_lost : Sign::none;
    if (!made_) {
        made_ = (*facts)->identity;
        return Sign::none;
    }
    return (*facts)->identity == *made_ ? Sign::none : Sign::file_lost;
}

std::optional<std::uint64_t> SegmentWatch::own_length() const {
    const auto facts = platform::file_facts(file_);
    if (!facts || !*facts || !(*facts)->regular) return std::nullopt;
    if (made_ && (*facts)->identity != *made_) return std::nullopt;
    return (*facts)->size;
}

}  // namespace lumivex
