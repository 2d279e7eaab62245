#include "ffmpeg/job_runner.hpp"

#include <chrono>
#include <future>

#include <fmt/format.h>

#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/line_reader.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

std::optional<std::pair<std::string_view, std::string_view>> split_progress_line(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

bool ProgressParser::feed(std::string_view line) {
    const auto kv = split_progress_line(line);
    if (!kv) return false;
    const auto [key, value] = *kv;
    if (key == "speed") {
        speed_.assign(value);
    } else if (key == "total_size") {
        if (const auto v = parse_u64_text(value)) size_ = *v;
    } else if (key == "out_time_us" || key == "out_time_ms") {
        // Both are microseconds; "N/A" and 0 (nothing written yet) leave the figure alone.
        if (const auto v = parse_f64_text(value); v && *v > 0) elapsed_ = *v / 1'000'000;
    } else if (key == "progress") {
        return true;
    }
    return false;
}

double ProgressParser::progress() const {
    if (!(total_ > 0)) return 0;
    const double p = elapsed_ / total_;
    return p < 0 ? 0 : (p > 1 ? 1 : p);
}

void KeptLines::add(std::string_view line) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
    if (lines_.size() > kMax) lines_.pop_front();
}

std::string KeptLines::joined() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines_[i];
    }
    return out;
}

void read_progress(AppState& state, const std::string& task_id, PipeReader& out, double total) {
    LineReader reader(out);
    ProgressParser parser(total);
    std::string line;
    while (reader.next(line)) {
        // Text that is not UTF-8 is not ffmpeg's progress: stop listening, the run goes on.
        if (!is_valid_utf8(line)) break;
        if (!parser.feed(line)) continue;
        // One pointer captured: the edit fits std::function's own storage.
        const ProgressParser* p = &parser;
        update_task(state, task_id, [p](TaskRecord& t) {
            t.elapsed = p->elapsed();
            t.size = p->size();
            t.speed = p->speed();
            t.progress = p->progress();
        });
    }
}

void read_error_lines(PipeReader& err, const std::function<void(std::string_view)>& keep) {
    LineReader reader(err);
    std::string line;
    while (reader.next(line)) {
        if (!is_valid_utf8(line)) break;
        if (trim(line).empty()) continue;
        keep(line);
    }
}

void collect_stderr(PipeReader& err, KeptLines& kept) {
    read_error_lines(err, [&kept](std::string_view line) { kept.add(line); });
}

Status run_ffmpeg_job(const std::shared_ptr<AppState>& state, const std::string& task_id,
                      const std::filesystem::path& ffmpeg, const std::vector<std::string>& args, double total,
                      const std::shared_ptr<WakeSignal>& wake) {
    SpawnOptions options;
    options.program = path_utf8(ffmpeg);
    options.args = args;
    options.hide_window = true;
    options.kill_on_drop = true;
    auto spawned = ChildProcess::spawn(options);
    if (!spawned) return err(fmt::format(fmt::runtime(texts::kFfmpegStartFailed), spawned.error()));
    std::unique_ptr<ChildProcess> child = std::move(*spawned);

    // The readers own their pipe ends; each closes its end when it stops reading.
    std::shared_ptr<PipeReader> out = child->take_stdout();
    std::shared_ptr<PipeReader> errp = child->take_stderr();
    auto kept = std::make_shared<KeptLines>();
    auto progress_done = std::make_shared<std::promise<void>>();
    auto stderr_done = std::make_shared<std::promise<void>>();
    std::future<void> progress_end = progress_done->get_future();
    std::future<void> stderr_end = stderr_done->get_future();
    // A reader that could not be started drops its promise (so nothing waits for it) and its pipe
    // end (so ffmpeg is not blocked writing into it).
    (void)state->runtime.spawn([state, task_id, out, total, progress_done] {
        read_progress(*state, task_id, *out, total);
        progress_done->set_value();
    });
    (void)state->runtime.spawn([errp, kept, stderr_done] {
        collect_stderr(*errp, *kept);
        stderr_done->set_value();
    });
    // When ffmpeg has ended, its closing progress block and its last words may still sit in the
    // pipes. The readers finish them first, so that the error text is complete and the job's final
    // update comes after the last progress update. The bound (real time) covers a pipe that
    // something else keeps open.
    auto drain_readers = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        progress_end.wait_until(until);
        stderr_end.wait_until(until);
    };

    if (wait_any({&child->exited(), wake.get()}) == 1u) {
        child->kill();
        (void)child->wait();
        drain_readers();
        return {};
    }
    auto status = child->wait();
    drain_readers();
    if (!status) return err(status.error());
    if (status->success()) return {};
    std::string text = kept->joined();
    if (!trim(text).empty()) return err(std::move(text));
    return err(fmt::format(fmt::runtime(texts::kFfmpegExitCode), status->code));
}

}  // namespace lumivex
