// The transcode command: one local file remuxed, or re-encoded to H.264 or H.265 with AAC audio,
// optionally scaled and re-timed, the source deleted after success when asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/file_job.hpp"
#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

struct TranscodeOptions {
    std::string input;
    std::string output;         // blank: "<stem><mode suffix>.mp4" beside the input
    std::string mode = "h264";  // "remux", "h265", anything else is "h264"
    std::uint32_t crf = 23;     // 0: the mode's default
    std::string preset;         // blank: the mode's default
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t audioBitrate = 128;
    bool deleteSource = true;
};

Result<TranscodeOptions> read_transcode_options(const JsonRef& ref);

// Appends the encoding arguments: first video stream and every audio stream, the codec with its
// preset and quality, 4:2:0 pixels, the hvc1 tag when asked, AAC audio.
void video_encode_args(std::vector<std::string>& args, std::string_view codec, std::string_view preset,
                       std::uint32_t quality, bool tag_hvc1);

// The arguments, output file and record fields of a transcode (total left at 0).
JobPlan plan_transcode(const TranscodeOptions& o);

// Checks the request, probes the file for its length and starts the job; the inserted record,
// or the first failure's text. An output that is the input file itself is refused.
Result<TaskRecord> start_transcode(const std::shared_ptr<AppState>& state, const TranscodeOptions& o);

}  // namespace lumivex
