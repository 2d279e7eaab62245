// list_tasks, clear_finished_tasks, remove_task and stop_task.
#include "commands/all_commands.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

// The list lives only in memory, so this answer needs no file.
Result<std::string> list_tasks(const std::shared_ptr<AppState>& state, const Args&) {
    return state->tasks.json();
}

Result<std::string> clear_finished_tasks(const std::shared_ptr<AppState>& state, const Args&) {
    // Every status other than "running" or "pending" counts as finished and is cleared; the answer
    // is the list that remains.
    return state->tasks.remove_if_and_list(
        [](const TaskRecord& t) { return t.status != "running" && t.status != "pending"; });
}

Result<std::string> remove_task(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string id = args.text("id");
    // An id that matches nothing removes nothing and still answers the current list.
    return state->tasks.remove_if_and_list([&](const TaskRecord& t) { return t.id == id; });
}

Result<std::string> stop_task(const std::shared_ptr<AppState>& state, const Args& args) {
    // Answers null once stop_running_task accepts the id, else that call's error text.
    if (Status s = stop_running_task(*state, args.text("id")); !s) return err(s.error());
    return std::string("null");
}

}  // namespace

void register_task_commands(CommandTable& table) {
    // The task list is in no file: these never wait for a write.
    table.add("list_tasks", CommandMode::Sync, kTouchesNothing, list_tasks);
    // With no touches these never wait, so each is answered on the calling thread before invoke
    // returns.
    table.add("clear_finished_tasks", CommandMode::Sync, kTouchesNothing, clear_finished_tasks);
    table.add("remove_task", CommandMode::Sync, kTouchesNothing, remove_task);
    table.add("stop_task", CommandMode::Sync, kTouchesNothing, stop_task);
}

}  // namespace lumivex
