#include "ffmpeg/transcode.hpp"

#include <array>

#include <fmt/format.h>

#include "ffmpeg/ffmpeg_args.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/media_probe.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "json/record_reader.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

const std::array<FieldRule<TranscodeOptions>, 9> kTranscodeFields = {{
    {"input", &TranscodeOptions::input, true},
    {"output", &TranscodeOptions::output, true},
    {"mode", &TranscodeOptions::mode},
    {"crf", &TranscodeOptions::crf},
    {"preset", &TranscodeOptions::preset},
    {"height", &TranscodeOptions::height},
    {"fps", &TranscodeOptions::fps},
    {"audioBitrate", &TranscodeOptions::audioBitrate},
    {"deleteSource", &TranscodeOptions::deleteSource},
}};

struct ModeRule {
    const char* codec;  // null: stream copy
    const char* preset;
    std::uint32_t quality;
    const char* suffix;
    const char* sub;
};

ModeRule mode_rule(std::string_view mode) {
    if (mode == "h265") return {"libx265", "medium", 28, "_h265", texts::kSubH265};
    if (mode == "remux") return {nullptr, "", 0, "_remux", texts::kSubRemux};
    return {"libx264", "veryfast", 23, "_h264", texts::kSubH264};
}

fs::path output_path(const TranscodeOptions& o, const ModeRule& rule) {
    if (const std::string_view out = trim(o.output); !out.empty()) return path_from_utf8(out);
    const fs::path input = path_from_utf8(o.input);
    const NameParts name = split_file_name(input);
    return input.parent_path() / path_from_utf8(fmt::format("{}{}.mp4", name.stem, rule.suffix));
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

Result<TranscodeOptions> read_transcode_options(const JsonRef& ref) {
    return read_record<TranscodeOptions>(ref, kTranscodeFields, "TranscodeOptions", TranscodeOptions{});
}

void video_encode_args(std::vector<std::string>& a, std::string_view codec, std::string_view preset,
                       std::uint32_t quality, bool tag_hvc1) {
    a.insert(a.end(), {"-map", "0:v:0", "-map", "0:a?", "-c:v", std::string(codec), "-preset",
                       std::string(preset), "-crf", std::to_string(quality), "-pix_fmt", "yuv420p"});
    if (tag_hvc1) a.insert(a.end(), {"-tag:v", "hvc1"});
    a.insert(a.end(), {"-c:a", "aac"});
}

JobPlan plan_transcode(const TranscodeOptions& o) {
    const ModeRule rule = mode_rule(o.mode);
    JobPlan plan;
    const fs::path output = output_path(o, rule);
    plan.output = platform::path_text(output);
    plan.sub = rule.sub;
    auto& a = plan.args;
    a = ffmpeg_run_args();
    a.insert(a.end(), {"-y", "-i", path_arg(o.input)});
    if (rule.codec == nullptr) {
        a.insert(a.end(), {"-map", "0", "-c", "copy"});
    } else {
        const std::string_view preset = trim(o.preset);
        video_encode_args(a, rule.codec, preset.empty() ? rule.preset : preset,
                          o.crf != 0 ? o.crf : rule.quality, o.mode == "h265");
        if (o.height != 0) a.insert(a.end(), {"-vf", fmt::format("scale=-2:{}", o.height)});
        if (o.fps != 0) a.insert(a.end(), {"-r", std::to_string(o.fps)});
    }
    if (lower_for_ascii_match(plan.output).ends_with(".mp4")) a.insert(a.end(), {"-movflags", "+faststart"});
    a.insert(a.end(), {"-b:a", fmt::format("{}k", o.audioBitrate), path_utf8(output)});
    return plan;
}

Result<TaskRecord> start_transcode(const std::shared_ptr<AppState>& state, const TranscodeOptions& o) {
    const Config cfg = config_snapshot(*state);
    const auto ffmpeg = find_tool(cfg.ffmpegPath, "ffmpeg");
    if (!ffmpeg) return err(texts::kNoFfmpeg);

    const fs::path input = path_from_utf8(o.input);
    if (!is_existing_file(input)) return err(texts::kSourceMissing);

    JobPlan plan = plan_transcode(o);
    const fs::path output = path_from_utf8(plan.output);
    // ffmpeg would truncate the source before reading it; the same file under another
    // spelling or through a link is caught here too.
    if (same_file(input, output)) return err(texts::kOutputIsSource);

    if (const auto ffprobe = find_tool(cfg.ffmpegPath, "ffprobe")) {
        if (auto info = probe_file(*ffprobe, o.input)) plan.total = info->duration;
    }

    if (output.has_parent_path()) (void)platform::make_folders(output.parent_path());

    FileJob job;
    job.kind = "transcode";
    job.title = file_title(input);
    job.plan = std::move(plan);
    job.ffmpeg = *ffmpeg;
    job.working_message = texts::kTranscoding;
    job.on_success = [input, output, remove_source = o.deleteSource, input_text = o.input,
                      output_text = job.plan.output]() -> std::optional<std::uint64_t> {
        std::error_code ec;
        std::uint64_t size = fs::file_size(output, ec);
        if (ec) size = 0;
        if (remove_source && input_text != output_text && !same_file(input, output)) fs::remove(input, ec);
        return size;
    };
    return start_file_job(state, std::move(job));
}

}  // namespace lumivex
