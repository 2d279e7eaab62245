#include "ffmpeg/job_runner.hpp"

#include "ffmpeg/ffmpeg_failure.hpp"
#include "ffmpeg/mp4_check.hpp"
#include "state/app_state.hpp"

namespace lumivex {

Result<JobRunEnd> run_ffmpeg_job(const std::shared_ptr<AppState>& state, const std::string& task_id,
                                 const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                 const std::filesystem::path& output, double total,
                                 const std::shared_ptr<WakeSignal>& wake) {
    FfmpegRunSpec spec;
    spec.ffmpeg = ffmpeg;
    spec.args = args;
    spec.total = total;
    spec.on_progress = [state, task_id](const ProgressParser& p) {
        update_task(*state, task_id, [&p](TaskRecord& t) {
            t.elapsed = p.elapsed();
            t.size = p.size();
            t.speed = p.speed();
            t.progress = p.progress();
        });
    };
    auto started = FfmpegRun::start(state->runtime, std::move(spec));
    if (!started) return err(started.error());
    FfmpegRun& run = **started;

    const bool woken = run.wait(wake.get()) != FfmpegRun::Woken::exited && !run.exited();
    // A stopped job's output is dropped anyway: no grace.
    if (woken) run.kill();
    const auto status = run.finish();
    if (!status) return err(status.error());
    // An ffmpeg that had finished before the stop reached it (it may not have been reaped yet)
    // exited 0: its output is whole, unless its end could not be written.
    if (status->success() && output_is_finished(output, run.errors())) return JobRunEnd::finished;
    if (woken) return JobRunEnd::stopped;
    return err(failure_text(run.errors(), status->code));
}

}  // namespace lumivex
