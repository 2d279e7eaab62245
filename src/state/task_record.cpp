#include "state/task_record.hpp"

#include "json/json_writer.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/time_text.hpp"
#include "util/uuid.hpp"

namespace lumivex {

TaskRecord new_task(std::string_view kind, std::string_view title) {
    TaskRecord t;
    t.id = new_uuid_v4();
    t.kind = kind;
    t.title = title;
    t.status = "pending";
    t.createdAt = now_text();
    return t;
}

namespace {

// The list's queue keeps the events of its changes in order; whoever changed it helps send them.
void send_task_events(AppState& state) {
    state.tasks.send_queued([&state](const std::string& text) { emit_event(state, "task:update", text); });
}

}  // namespace

TaskRecord insert_task(AppState& state, TaskRecord record) {
    (void)state.tasks.insert(record);
    send_task_events(state);
    return record;
}

void update_task(AppState& state, std::string_view id, const std::function<void(TaskRecord&)>& edit) {
    if (state.tasks.update(id, edit)) send_task_events(state);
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
