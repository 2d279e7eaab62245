#include "ffmpeg/ffmpeg_run.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/line_reader.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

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
        // Both are microseconds; "N/A", negative values and 0 (nothing written yet) leave the
        // figure alone.
        if (const auto v = parse_f64_text(value); v && *v > 0) out_time_us_ = *v;
    } else if (key == "progress") {
        return true;
    }
    return false;
}

double ProgressParser::progress() const {
    if (!(total_ > 0)) return 0;
    const double p = elapsed() / total_;
    return p < 0 ? 0 : (p > 1 ? 1 : p);
}

namespace {

// Reads a child's output to its end, whatever it carries, so that the child never blocks on a
// full pipe: text that is not UTF-8 is repaired (ffmpeg echoes paths and servers' words), and a
// line holds at most the bytes an error tail keeps.
void read_text_lines(PipeReader& pipe, const std::function<void(std::string_view)>& take) {
    LineReader reader(pipe, ErrorTail::kMaxBytes);
    std::string line;
    while (reader.next(line)) {
        if (is_valid_utf8(line)) {
            take(line);
        } else {
            take(to_valid_utf8(line));
        }
    }
}

}  // namespace

void ErrorTail::add(std::string_view line) {
    std::lock_guard lock(mu_);
    const std::string_view kept = last_bytes(line, kMaxBytes);
    bytes_ += kept.size() + (lines_.empty() ? 0 : 1);
    lines_.emplace_back(kept);
    while (lines_.size() > kMaxLines || bytes_ > kMaxBytes) {
        bytes_ -= lines_.front().size() + 1;
        lines_.pop_front();
    }
}

std::string ErrorTail::joined() const {
    std::lock_guard lock(mu_);
    std::string out;
    out.reserve(bytes_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines_[i];
    }
    return out;
}

std::optional<std::string> ErrorTail::last_line() const {
    std::lock_guard lock(mu_);
    if (lines_.empty()) return std::nullopt;
    return lines_.back();
}

void read_error_lines(PipeReader& err, const std::function<void(std::string_view)>& keep) {
    read_text_lines(err, [&](std::string_view line) {
        if (!trim(line).empty()) keep(line);
    });
}

void read_progress_lines(PipeReader& out, ProgressParser& parser,
                         const std::function<void(const ProgressParser&)>& block) {
    read_text_lines(out, [&](std::string_view line) {
        if (parser.feed(line)) block(parser);
    });
}

// What the run shares with its two reader tasks.
struct FfmpegRun::Shared {
    ErrorTail errors;
    std::atomic<std::uint64_t> out_time_us{0};
    std::atomic<std::uint64_t> size{0};
    Latch progress_done;
    Latch errors_done;
    std::shared_ptr<PipeReader> out;
    std::shared_ptr<PipeReader> err;
};

FfmpegRun::FfmpegRun(std::unique_ptr<ChildProcess> child, std::shared_ptr<Shared> shared)
    : child_(std::move(child)), shared_(std::move(shared)) {}

FfmpegRun::~FfmpegRun() {
    if (!status_) {
        child_->kill();
        (void)finish();
    }
}

Result<std::unique_ptr<FfmpegRun>> FfmpegRun::start(Runtime& runtime, FfmpegRunSpec spec) {
    SpawnOptions o;
    o.program = path_utf8(spec.ffmpeg);
    o.args = std::move(spec.args);
    o.hide_window = true;
    // A hidden ffmpeg on Windows has no console a break could reach; its quit key always does.
    o.quit_key = true;
    o.kill_on_drop = !spec.outlives_program;
    auto spawned = ChildProcess::spawn(o);
    if (!spawned) return err(fmt::format(fmt::runtime(texts::kFfmpegStartFailed), spawned.error()));
    auto shared = std::make_shared<Shared>();
    std::unique_ptr<FfmpegRun> run(new FfmpegRun(std::move(*spawned), shared));

    // Each reader owns its pipe end; one that cannot be started drops it at once, so that ffmpeg
    // never blocks on a full pipe, and its latch is set for it.
    std::shared_ptr<PipeReader> out = run->child_->take_stdout();
    std::shared_ptr<PipeReader> errp = run->child_->take_stderr();
    shared->out = out;
    shared->err = errp;
    if (!runtime.spawn([shared, out, total = spec.total, on_progress = std::move(spec.on_progress)] {
            ProgressParser parser(total);
            read_progress_lines(*out, parser, [&](const ProgressParser& p) {
                shared->out_time_us.store(p.out_time_us());
                shared->size.store(p.size());
                if (on_progress) on_progress(p);
            });
            // A last block that ffmpeg never closed still counts for the totals.
            shared->out_time_us.store(parser.out_time_us());
            shared->size.store(parser.size());
            shared->progress_done.set();
        })) {
        shared->out.reset();
        shared->progress_done.set();
    }
    if (!runtime.spawn([shared, errp] {
            read_error_lines(*errp, [&](std::string_view line) { shared->errors.add(line); });
            shared->errors_done.set();
        })) {
        shared->err.reset();
        shared->errors_done.set();
    }
    return run;
}

std::optional<FfmpegRun::Woken> FfmpegRun::wait(Waitable* first, Waitable* second,
                                                std::optional<std::chrono::nanoseconds> timeout) {
    const auto fired =
        wait_any({&child_->exited(), first ? first : &never_, second ? second : &never_}, timeout);
    if (!fired) return std::nullopt;
    return *fired == 0 ? Woken::exited : *fired == 1 ? Woken::first : Woken::second;
}

bool FfmpegRun::exited() const { return child_->has_exited(); }

namespace {

std::optional<std::uintmax_t> file_length(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return n;
}

}  // namespace

void FfmpegRun::quit(const QuitGrace& grace) {
    using std::chrono::milliseconds;
    if (!child_->has_exited() && grace.most > milliseconds(0) && !grace.finishing_file.empty()) {
        // A request that could not be delivered still gets the grace: ffmpeg may be finishing
        // on a stop of its own (a closed console reaches it too).
        (void)child_->interrupt();
        // ffmpeg finishing its file writes to it; one that stopped writing is stuck (a full disk,
        // a dead mount) and is killed rather than waited for.
        const SteadyTime asked = steady_now();
        SteadyTime grew = asked;
        auto last = file_length(grace.finishing_file);
        constexpr milliseconds kLook{100};
        while (!wait_any({&child_->exited()}, kLook)) {
            const SteadyTime now = steady_now();
            const auto length = file_length(grace.finishing_file);
            if (length != last) {
                last = length;
                grew = now;
            }
            if (now - grew >= grace.idle || now - asked >= grace.most) break;
        }
    }
    kill();
}

void FfmpegRun::kill() {
    child_->kill();
    (void)child_->wait();
}

Result<ExitStatus> FfmpegRun::finish() {
    if (status_) return *status_;
    auto status = child_->wait();
    // ffmpeg's closing progress block and its last words may still sit in the pipes: the readers
    // finish them first, so that the totals and the error text are complete and the caller's own
    // update comes after the last progress update. A pipe that something else keeps open is
    // cancelled after the bound, so that its reader task ends too (the exit waits for it).
    finish_readers(
        {{&shared_->progress_done, shared_->out.get()}, {&shared_->errors_done, shared_->err.get()}},
        kReadersAfterExit);
    status_ = std::move(status);
    return *status_;
}

const ErrorTail& FfmpegRun::errors() const { return shared_->errors; }
std::uint64_t FfmpegRun::out_time_us() const { return shared_->out_time_us.load(); }
std::uint64_t FfmpegRun::size() const { return shared_->size.load(); }

}  // namespace lumivex
