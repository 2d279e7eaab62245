#include "ffmpeg/split.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/ffmpeg_args.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/media_probe.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "ffmpeg/transcode.hpp"
#include "json/record_reader.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

const std::array<FieldRule<SplitOptions>, 8> kSplitFields = {{
    {"input", &SplitOptions::input, true},
    {"outDir", &SplitOptions::outDir, true},
    {"mode", &SplitOptions::mode},
    {"pieceSeconds", &SplitOptions::pieceSeconds},
    {"pieceCount", &SplitOptions::pieceCount},
    {"start", &SplitOptions::start},
    {"end", &SplitOptions::end},
    {"precise", &SplitOptions::precise},
}};

}  // namespace

Result<SplitOptions> read_split_options(const JsonRef& ref) {
    return read_record<SplitOptions>(ref, kSplitFields, "SplitOptions", SplitOptions{});
}

std::string format_hms(double seconds) {
    const std::uint64_t s = saturating_u64(seconds);
    return fmt::format("{:02}h{:02}m{:02}s", s / 3600, s / 60 % 60, s % 60);
}

JobPlan plan_split(const SplitOptions& o, double duration, const fs::path& out_dir) {
    const NameParts name = split_file_name(path_from_utf8(o.input));
    const std::string input = path_arg(o.input);
    JobPlan plan;
    plan.args = ffmpeg_run_args();
    auto& a = plan.args;
    a.push_back("-y");

    if (o.mode == "trim") {
        const double s = o.start > 0 ? o.start : 0;
        const double e = s < o.end ? o.end : duration;
        const double length = e - s > 0 ? e - s : 0;
        const fs::path out = out_dir / path_from_utf8(fmt::format("{}_cut_{}-{}.{}", name.stem, format_hms(s),
                                                                  format_hms(e), name.ext));
        if (o.precise) {
            // Frame-exact: the start after the input, the end as a position, re-encoded.
            a.insert(a.end(), {"-i", input, "-ss", seconds_arg(s), "-to", seconds_arg(e)});
            video_encode_args(a, "libx264", "veryfast", 20, false);
        } else {
            // Key-frame cut: the start before the input, the range as a length.
            a.insert(a.end(), {"-ss", seconds_arg(s), "-i", input, "-to", seconds_arg(length), "-c", "copy",
                               "-avoid_negative_ts", "make_zero"});
        }
        plan.output = platform::path_text(out);
        a.push_back(path_utf8(out));
        plan.sub = texts::kSubTrim;
        plan.total = length;
        return plan;
    }

    std::uint64_t piece = o.pieceSeconds;
    if (duration > 0 && o.pieceCount != 0) piece = saturating_u64(std::ceil(duration / o.pieceCount));
    if (piece == 0) piece = 1;
    // The segment muxer reads the whole path as a pattern: a '%' of the folder or the name is
    // written "%%" so that it stays a '%', and only our own %03d numbers the pieces.
    const std::string first = path_utf8(out_dir / path_from_utf8(name.stem + "_p"));
    const std::string pattern = replace_all(first, "%", "%%") + "%03d." + replace_all(name.ext, "%", "%%");
    a.insert(a.end(),
             {"-i", input, "-c", "copy", "-map", "0", "-f", "segment", "-segment_time", std::to_string(piece),
              "-reset_timestamps", "1", "-segment_format", name.ext == "mp4" ? "mp4" : "matroska", pattern});
    plan.output = platform::path_text(out_dir);
    plan.sub = fmt::format(fmt::runtime(texts::kSubPieces), piece);
    plan.total = duration;
    return plan;
}

Result<TaskRecord> start_split(const std::shared_ptr<AppState>& state, const SplitOptions& o) {
    const Config cfg = config_snapshot(*state);
    const auto ffmpeg = find_tool(cfg.ffmpegPath, "ffmpeg");
    if (!ffmpeg) return err(texts::kNoFfmpeg);
    const auto ffprobe = find_tool(cfg.ffmpegPath, "ffprobe");
    if (!ffprobe) return err(texts::kNoFfprobe);

    const fs::path input = path_from_utf8(o.input);
    if (!is_existing_file(input)) return err(texts::kSourceMissing);

    auto info = probe_file(*ffprobe, o.input);
    if (!info) return err(info.error());

    const std::string_view out_text = trim(o.outDir);
    const fs::path out_dir = out_text.empty() ? input.parent_path() : path_from_utf8(out_text);
    if (!out_dir.empty()) {
        if (const std::error_code ec = platform::make_folders(out_dir))
            return err(platform::os_error_text(ec));
    }

    FileJob job;
    job.kind = "split";
    job.title = file_title(input);
    job.plan = plan_split(o, info->duration, out_dir);
    job.ffmpeg = *ffmpeg;
    job.working_message = texts::kSplitting;
    return start_file_job(state, std::move(job));
}

}  // namespace lumivex
