// list_tasks, clear_finished_tasks, remove_task and stop_task.
#include "commands/all_commands.hpp"
#include "json/json_writer.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

std::string tasks_json(const std::deque<TaskRecord>& tasks) {
    JsonWriter w;
    w.reserve(tasks.size() * 420 + 2);
    w.begin_array();
    for (const TaskRecord& t : tasks) serialize_task(w, t);
    w.end_array();
    return w.take();
}

Result<std::string> list_tasks(const std::shared_ptr<AppState>& state, const Args&) {
    std::deque<TaskRecord> copy;
    {
        std::lock_guard lock(state->tasks_mu);
        copy = state->tasks;
    }
    return tasks_json(copy);
}

Result<std::string> clear_finished_tasks(const std::shared_ptr<AppState>& state, const Args&) {
    std::deque<TaskRecord> copy;
    {
        std::lock_guard lock(state->tasks_mu);
        std::erase_if(state->tasks,
                      [](const TaskRecord& t) { return t.status != "running" && t.status != "pending"; });
        copy = state->tasks;
    }
    return tasks_json(copy);
}

Result<std::string> remove_task(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string id = args.text("id");
    std::deque<TaskRecord> copy;
    {
        std::lock_guard lock(state->tasks_mu);
        std::erase_if(state->tasks, [&](const TaskRecord& t) { return t.id == id; });
        copy = state->tasks;
    }
    return tasks_json(copy);
}

Result<std::string> stop_task(const std::shared_ptr<AppState>& state, const Args& args) {
    if (Status s = stop_running_task(*state, args.text("id")); !s) return err(s.error());
    return std::string("null");
}

}  // namespace

void register_task_commands(CommandTable& table) {
    table.add("list_tasks", CommandMode::Sync, list_tasks);
    table.add("clear_finished_tasks", CommandMode::Sync, clear_finished_tasks);
    table.add("remove_task", CommandMode::Sync, remove_task);
    table.add("stop_task", CommandMode::Sync, stop_task);
}

}  // namespace lumivex
