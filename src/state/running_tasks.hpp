// The running-task map: every stoppable job registers its stop flag and wake-up signal under
// its task id while it runs.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "runtime/wake_signal.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

struct TaskControl {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
};

// Registers a new control under the id (replacing one already there) and returns it.
TaskControl register_running_task(AppState& state, const std::string& task_id);

// Removes the job's own entry; done once, at the job's end.
void unregister_running_task(AppState& state, const std::string& task_id);

// Raises the job's stop flag and wakes it; "任务未在运行" when no job runs under the id.
Status stop_running_task(AppState& state, const std::string& task_id);

// The stop flag of a registered job, or false when it is not registered.
bool running_task_stop_requested(AppState& state, const std::string& task_id);

// Whether a job runs under the id, whether or not its record is still in the task list.
bool task_registered(AppState& state, const std::string& task_id);

std::vector<std::string> running_task_ids(AppState& state);
bool any_task_running(AppState& state);

}  // namespace lumivex
