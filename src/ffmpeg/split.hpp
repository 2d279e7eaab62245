// The split command: one local file cut into equal pieces, pieces of a fixed length, or one
// range, without re-encoding unless a frame-exact cut is asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ffmpeg/file_job.hpp"
#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

struct SplitOptions {
    std::string input;
    std::string outDir;
    std::string mode = "segment";  // "trim" cuts one range; anything else makes pieces
    std::uint64_t pieceSeconds = 600;
    std::uint32_t pieceCount = 0;  // 0: pieces of pieceSeconds
    double start = 0;
    double end = 0;  // not after start: the end of the file
    bool precise = false;
};

Result<SplitOptions> read_split_options(const JsonRef& ref);

// "{:02}h{:02}m{:02}s" of whole seconds; negative and NaN count as 0, hours are not limited.
std::string format_hms(double seconds);

// The arguments, output and record fields of a split of a file of `duration` seconds into
// `out_dir`.
JobPlan plan_split(const SplitOptions& o, double duration, const std::filesystem::path& out_dir);

// Checks the request, probes the file, creates the output folder and starts the job; the
// inserted record, or the first failure's text.
Result<TaskRecord> start_split(const std::shared_ptr<AppState>& state, const SplitOptions& o);

}  // namespace lumivex
