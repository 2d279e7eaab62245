// One run of ffmpeg as a hidden child with its two readers: progress blocks handed on as they
// close, the last error lines kept, the end waited for together with the caller's events, and a
// quit that lets ffmpeg finish its file for as long as it is still writing it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.hpp"
#include "runtime/waitable.hpp"
#include "util/result.hpp"

namespace lumivex {

class Runtime;

// A "-progress" line split at its first "=" into its key and value, both trimmed; none without "=".
std::optional<std::pair<std::string_view, std::string_view>> split_progress_line(std::string_view line);

// The progress state of one run, fed line by line with ffmpeg's "-progress" output.
class ProgressParser {
public:
    explicit ProgressParser(double total = 0) : total_(total) {}

    // Takes one line; true when it closed a block (a "progress" line), which is then to be sent.
    bool feed(std::string_view line);

    double elapsed() const { return out_time_us_ / 1'000'000; }
    // Media written so far, in whole microseconds.
    std::uint64_t out_time_us() const { return static_cast<std::uint64_t>(out_time_us_); }
    std::uint64_t size() const { return size_; }
    const std::string& speed() const { return speed_; }
    // elapsed / total within 0..1, or 0 when there is no total.
    double progress() const;

private:
    double total_;
    double out_time_us_ = 0;
    std::uint64_t size_ = 0;
    std::string speed_;
};

// The last non-blank lines of ffmpeg's standard error, shared by a run and its reader: at most 60,
// and at most 4000 bytes joined (a longer line keeps its end, in whole characters), whatever
// ffmpeg writes.
class ErrorTail {
public:
    static constexpr std::size_t kMaxLines = 60;
    static constexpr std::size_t kMaxBytes = 4000;
    void add(std::string_view line);
    // The kept lines joined with "\n".
    std::string joined() const;
    // The last line kept; none when nothing was.
    std::optional<std::string> last_line() const;

private:
    mutable std::mutex mu_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;  // of the lines joined
};

// Reads ffmpeg's standard error to its end, handing on every line that is not blank.
void read_error_lines(PipeReader& err, const std::function<void(std::string_view)>& keep);

// Reads the progress output to its end into the parser, calling `block` at every closed block.
void read_progress_lines(PipeReader& out, ProgressParser& parser,
                         const std::function<void(const ProgressParser&)>& block);

struct FfmpegRunSpec {
    std::filesystem::path ffmpeg;
    std::vector<std::string> args;
    // The figure ProgressParser::progress is measured against (0: none).
    double total = 0;
    // Called on the progress reader's task at every closed block.
    std::function<void(const ProgressParser&)> on_progress;
    // Left to run to its end when the program ends (a remux that would leave a cut-off file).
    bool outlives_program = false;
};

// How long a quit lets ffmpeg finish. With a file to watch, ffmpeg is asked to quit and given
// time for as long as the file keeps growing (never more than `most`, and never less than
// `idle` after the request); without one, or with `most` zero, it is killed at once.
struct QuitGrace {
    std::filesystem::path finishing_file;
    std::chrono::milliseconds idle{0};  // program time without growth after which it is killed
    std::chrono::milliseconds most{0};  // program time
};

class FfmpegRun {
public:
    // Starts ffmpeg and its readers; the error is "启动 ffmpeg 失败: {}" with the system's text.
    static Result<std::unique_ptr<FfmpegRun>> start(Runtime& runtime, FfmpegRunSpec spec);
    // A run dropped before its end kills ffmpeg.
    ~FfmpegRun();
    FfmpegRun(const FfmpegRun&) = delete;
    FfmpegRun& operator=(const FfmpegRun&) = delete;

    // What a wait saw first: ffmpeg's end, or the caller's first or second event.
    enum class Woken { exited, first, second };
    // Waits for ffmpeg's end or one of the events; none when the time-out (program time) passed
    // first.
    std::optional<Woken> wait(Waitable* first, Waitable* second = nullptr,
                              std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
    bool exited() const;

    // Asks ffmpeg to finish as `grace` says, kills it when that is over, and returns once it
    // has ended; nothing when it has ended already.
    void quit(const QuitGrace& grace);
    // Ends ffmpeg at once and returns once it has ended.
    void kill();

    // Once ffmpeg has ended (or after quit): waits for it, lets the readers take in what it left
    // in its pipes (at most 2 s), and gives its exit status or the system's text.
    Result<ExitStatus> finish();

    const ErrorTail& errors() const;
    // What ffmpeg last reported: media microseconds and bytes written.
    std::uint64_t out_time_us() const;
    std::uint64_t size() const;

private:
    struct Shared;
    FfmpegRun(std::unique_ptr<ChildProcess> child, std::shared_ptr<Shared> shared);

    std::unique_ptr<ChildProcess> child_;
    std::shared_ptr<Shared> shared_;
    Latch never_;
    std::optional<Result<ExitStatus>> status_;
};

}  // namespace lumivex
