#include "recorder/remux.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ffmpeg/ffmpeg_args.hpp"
#include "ffmpeg/ffmpeg_failure.hpp"
#include "ffmpeg/ffmpeg_run.hpp"
#include "ffmpeg/mp4_check.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/platform.hpp"
#include "recorder/record_texts.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

// A file's length and last write, to tell whether ffmpeg wrote into one that was there before.
using Stamp = std::pair<std::uintmax_t, fs::file_time_type>;

std::optional<Stamp> stamp(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    const auto written = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return Stamp{size, written};
}

}  // namespace

std::string remux_to_mp4(AppState& state, const fs::path& ffmpeg, const fs::path& source,
                         const fs::path& target, bool delete_source) {
    const std::optional<Stamp> before = stamp(target);
    FfmpegRunSpec spec;
    spec.ffmpeg = ffmpeg;
    spec.args = ffmpeg_run_args();
    spec.args.insert(spec.args.end(), {"-y", "-i", path_utf8(source), "-c", "copy", "-movflags", "+faststart",
                                       path_utf8(target)});
    // Left to finish when the program ends: killing it would leave a cut-off file.
    spec.outlives_program = true;
    std::string reason;
    if (auto started = FfmpegRun::start(state.runtime, std::move(spec))) {
        FfmpegRun& run = **started;
        (void)run.wait(nullptr);
        const auto status = run.finish();
        // A target whose index could not be written (the disk filled up) does not play, though
        // ffmpeg exits 0: the source stays the recording.
        if (status && status->success() && output_is_finished(target, run.errors())) {
            if (delete_source) {
                std::error_code ec;
                fs::remove(source, ec);
            }
            return platform::path_text(target);
        }
        if (!status) {
            reason = status.error();
        } else {
            reason = failure_reason(run.errors(), status->code);
        }
    } else {
        reason = started.error();
    }
    // Whatever ffmpeg left there is broken and would hold the room the next segment needs; a
    // file that was there before and that ffmpeg never opened stays.
    if (!before || stamp(target) != before) {
        std::error_code ec;
        fs::remove(target, ec);
    }
    emit_log(state, "warn",
             fmt::format(fmt::runtime(texts::kRemuxFailed), platform::path_text(source), reason));
    return platform::path_text(source);
}

}  // namespace lumivex
