// One ffmpeg run of a file job (split, transcode): its progress blocks update the job's task
// record, its last error lines become the failure text, and a stop ends it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg/ffmpeg_run.hpp"
#include "runtime/wake_signal.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

// How a job's run ended without failing.
enum class JobRunEnd { finished, stopped };

// Runs ffmpeg with the arguments until it exits or `wake` fires (then it is killed and the run
// counts as stopped, unless ffmpeg had already finished on its own), and returns once the output
// readers have taken in what ffmpeg left in its pipes. Failures: "启动 ffmpeg 失败: {}", the kept
// error lines (also after an exit code 0 when `output`, the file or folder ffmpeg writes, was not
// finished), "ffmpeg 退出码 {}", or the system's text when waiting failed.
Result<JobRunEnd> run_ffmpeg_job(const std::shared_ptr<AppState>& state, const std::string& task_id,
                                 const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                 const std::filesystem::path& output, double total,
                                 const std::shared_ptr<WakeSignal>& wake);

}  // namespace lumivex
