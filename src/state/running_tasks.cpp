#include "state/running_tasks.hpp"

#include <utility>

#include "platform/process_signals.hpp"
#include "state/app_state.hpp"

namespace lumivex {

TaskControl register_running_task(AppState& state, const std::string& task_id) {
    TaskControl control;
    TaskControl replaced;
    {
        std::lock_guard lock(state.running_mu);
        // The system hears of work that the session's end would cut off as it begins.
        if (state.running.empty()) platform::set_session_work(true);
        TaskControl& slot = state.running[task_id];
        replaced = std::exchange(slot, control);
        // The shutdown sets its flag before it copies the ids under this lock, so a job registered
        // after that copy sees the flag here and is stopped like the others.
        if (state.shutting_down.is_set()) control.stop->store(true);
    }
    return control;
}

void unregister_running_task(AppState& state, const std::string& task_id) {
    TaskControl dropped;
    {
        std::lock_guard lock(state.running_mu);
        const auto it = state.running.find(task_id);
        if (it == state.running.end()) return;
        dropped = std::move(it->second);
        state.running.erase(it);
        if (state.running.empty()) platform::set_session_work(false);
    }
}

Status stop_running_task(AppState& state, const std::string& task_id) {
    TaskControl control;
    {
        std::lock_guard lock(state.running_mu);
        const auto it = state.running.find(task_id);
        if (it == state.running.end()) return err("任务未在运行");
        control = it->second;
    }
    control.stop->store(true);
    control.wake->wake();
    return {};
}

bool running_task_stop_requested(AppState& state, const std::string& task_id) {
    std::lock_guard lock(state.running_mu);
    const auto it = state.running.find(task_id);
    return it != state.running.end() && it->second.stop->load();
}

bool task_registered(AppState& state, const std::string& task_id) {
    std::lock_guard lock(state.running_mu);
    return state.running.contains(task_id);
}

std::vector<std::string> running_task_ids(AppState& state) {
    std::lock_guard lock(state.running_mu);
    std::vector<std::string> ids;
    ids.reserve(state.running.size());
    for (const auto& [id, control] : state.running) ids.push_back(id);
    return ids;
}

bool any_task_running(AppState& state) {
    std::lock_guard lock(state.running_mu);
    return !state.running.empty();
}

}  // namespace lumivex
