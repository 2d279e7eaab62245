#include "state/task_record.hpp"

#include <optional>

#include "json/json_writer.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/time_text.hpp"
#include "util/uuid.hpp"

namespace lumivex {

namespace {

bool is_unfinished(const TaskRecord& t) { return t.status == "running" || t.status == "pending"; }

}  // namespace

TaskRecord new_task(std::string_view kind, std::string_view title) {
    TaskRecord t;
    t.id = new_uuid_v4();
    t.kind = kind;
    t.title = title;
    t.status = "pending";
    t.createdAt = now_text();
    return t;
}

TaskRecord insert_task(AppState& state, TaskRecord record) {
    {
        std::lock_guard lock(state.tasks_mu);
        auto& tasks = state.tasks;
        tasks.push_front(record);
        while (tasks.size() > kMaxTasks) {
            // The oldest finished record goes first; a running job keeps its row while it can.
            auto victim = tasks.end();
            for (auto it = tasks.end(); it != tasks.begin();) {
                --it;
                if (!is_unfinished(*it)) {
                    victim = it;
                    break;
                }
            }
            if (victim == tasks.end()) victim = std::prev(tasks.end());
            tasks.erase(victim);
        }
    }
    emit_task_update(state, record);
    return record;
}

void update_task(AppState& state, std::string_view id, const std::function<void(TaskRecord&)>& edit) {
    std::optional<TaskRecord> copy;
    {
        std::lock_guard lock(state.tasks_mu);
        for (TaskRecord& t : state.tasks) {
            if (t.id == id) {
                edit(t);
                copy = t;
                break;
            }
        }
    }
    if (copy) emit_task_update(state, *copy);
}

bool emit_task_update(AppState& state, const TaskRecord& record) {
    return emit_event(state, "task:update", task_json(record));
}

void serialize_task(JsonWriter& w, const TaskRecord& t) {
    w.begin_object()
        .field("id", t.id)
        .field("kind", t.kind)
        .field("title", t.title)
        .field("sub", t.sub)
        .field("status", t.status)
        .field("progress", t.progress)
        .field("elapsed", t.elapsed)
        .field("total", t.total)
        .field("size", t.size)
        .field("speed", t.speed)
        .field("output", t.output)
        .field("message", t.message)
        .field("createdAt", t.createdAt)
        .field("room", t.room)
        .end_object();
}

std::string task_json(const TaskRecord& t) {
    JsonWriter w;
    w.reserve(256 + t.title.size() + t.message.size() + t.output.size());
    serialize_task(w, t);
    return w.take();
}

}  // namespace lumivex
