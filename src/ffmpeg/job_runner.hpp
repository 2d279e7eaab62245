// One ffmpeg run of a file job (split, transcode): a hidden child process whose progress lines
// update the job's task record, whose last error lines become the failure text, and which is
// ended when the task is told to stop.
#pragma once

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
#include "runtime/wake_signal.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

// Runs ffmpeg with the arguments until it exits or `wake` fires (then it is killed and the run
// counts as a success: the job tells a stop from its stop flag), and returns once the output
// readers have taken in what ffmpeg left in its pipes. Failures: "启动 ffmpeg 失败: {}", the kept
// error lines, "ffmpeg 退出码 {}", or the system's text when waiting failed.
Status run_ffmpeg_job(const std::shared_ptr<AppState>& state, const std::string& task_id,
                      const std::filesystem::path& ffmpeg, const std::vector<std::string>& args, double total,
                      const std::shared_ptr<WakeSignal>& wake);

// The progress state of one run, fed line by line with ffmpeg's "-progress" output.
class ProgressParser {
public:
    explicit ProgressParser(double total) : total_(total) {}

    // Takes one line; true when it closed a block (a "progress" line), which is then to be sent.
    bool feed(std::string_view line);

    double elapsed() const { return elapsed_; }
    std::uint64_t size() const { return size_; }
    const std::string& speed() const { return speed_; }
    // elapsed / total within 0..1, or 0 when there is no total.
    double progress() const;

private:
    double total_;
    double elapsed_ = 0;
    std::uint64_t size_ = 0;
    std::string speed_;
};

// The last non-blank lines of ffmpeg's standard error, at most 60, shared by the run and its reader.
class KeptLines {
public:
    static constexpr std::size_t kMax = 60;
    void add(std::string_view line);
    // The kept lines joined with "\n".
    std::string joined() const;

private:
    mutable std::mutex mu_;
    std::deque<std::string> lines_;
};

// A "-progress" line split at its first "=" into its key and value, both trimmed; none without "=".
std::optional<std::pair<std::string_view, std::string_view>> split_progress_line(std::string_view line);

// Reads ffmpeg's standard error to its end, handing on every line that is not blank; text that
// is not UTF-8 ends the reading.
void read_error_lines(PipeReader& err, const std::function<void(std::string_view)>& keep);

// Reads the progress output to its end, one update_task per block.
void read_progress(AppState& state, const std::string& task_id, PipeReader& out, double total);

// Reads standard error to its end into the kept lines.
void collect_stderr(PipeReader& err, KeptLines& kept);

}  // namespace lumivex
