#include "ffmpeg/file_job.hpp"

#include <fmt/format.h>

#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/job_runner.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

std::optional<std::string> file_name(const std::filesystem::path& input) {
    if (!input.has_filename()) return std::nullopt;
    return platform::path_text(input.filename());
}

void run_file_job(const std::shared_ptr<AppState>& state, const std::string& id, const FileJob& job,
                  const TaskControl& control) {
    update_task(*state, id, [&](TaskRecord& t) { t.message = job.working_message; });
    const auto run = run_ffmpeg_job(state, id, job.ffmpeg, job.plan.args, path_from_utf8(job.plan.output),
                                    job.plan.total, control.wake);
    // A stop that came after ffmpeg had finished changes nothing: the output is whole.
    const bool stopped = run && *run == JobRunEnd::stopped;
    unregister_running_task(*state, id);

    if (!run) {
        update_task(*state, id, [&](TaskRecord& t) {
            t.status = "failed";
            t.message = run.error();
        });
    } else if (stopped) {
        update_task(*state, id, [](TaskRecord& t) {
            t.status = "stopped";
            t.message = texts::kCancelled;
        });
    } else {
        const std::optional<std::uint64_t> size = job.on_success ? job.on_success() : std::nullopt;
        update_task(*state, id, [&](TaskRecord& t) {
            t.status = "done";
            t.progress = 1;
            if (size) t.size = *size;
            t.message = texts::kDone;
        });
    }
}

}  // namespace

NameParts split_file_name(const std::filesystem::path& input) {
    const auto name = file_name(input);
    if (!name) return {"video", "mp4"};
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return {*name, "mp4"};
    return {name->substr(0, dot), name->substr(dot + 1)};
}

std::string file_title(const std::filesystem::path& input) { return file_name(input).value_or(""); }

std::string seconds_arg(double seconds) { return fmt::format("{:.3f}", seconds); }

TaskRecord start_file_job(const std::shared_ptr<AppState>& state, FileJob job) {
    TaskRecord t = new_task(job.kind, job.title);
    t.sub = job.plan.sub;
    t.total = job.plan.total;
    t.output = job.plan.output;
    t.status = "running";
    t.message = texts::kPreparing;
    TaskRecord inserted = insert_task(*state, std::move(t));
    const TaskControl control = register_running_task(*state, inserted.id);
    const Status started = state->runtime.spawn(
        [state, id = inserted.id, job = std::move(job), control] { run_file_job(state, id, job, control); });
    if (!started) {
        unregister_running_task(*state, inserted.id);
        update_task(*state, inserted.id, [&](TaskRecord& t) {
            t.status = "failed";
            t.message = started.error();
        });
        inserted.status = "failed";
        inserted.message = started.error();
    }
    return inserted;
}

}  // namespace lumivex
