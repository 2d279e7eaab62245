// One recording, transcode or split job as the page sees it, and the task list operations:
// create, insert first (at most 300 kept), update in place, and the "task:update" event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumivex {

class JsonWriter;
struct AppState;

struct TaskRecord {
    std::string id;
    std::string kind;  // "split", "transcode" or "record"
    std::string title;
    std::string sub;
    std::string status;  // "pending", "running", "done", "failed" or "stopped"
    double progress = 0.0;
    double elapsed = 0.0;
    double total = 0.0;
    std::uint64_t size = 0;
    std::string speed;
    std::string output;
    std::string message;
    std::string createdAt;
    std::string room;

    bool operator==(const TaskRecord&) const = default;
};

inline constexpr std::size_t kMaxTasks = 300;

// A fresh "pending" record with a new id and the current time; the list is not touched.
TaskRecord new_task(std::string_view kind, std::string_view title);

// Puts a copy first in the list, sends "task:update" and returns the record. When the list grows
// beyond 300, the oldest finished record goes; a running one only when nothing else can.
TaskRecord insert_task(AppState& state, TaskRecord record);

// Applies `edit` to the record with the id, under the list's lock, then sends "task:update" with
// a copy. A record no longer in the list is skipped silently. The events of the list reach the
// pages in the order of its changes, whichever threads made them.
void update_task(AppState& state, std::string_view id, const std::function<void(TaskRecord&)>& edit);

void serialize_task(JsonWriter& w, const TaskRecord& t);
std::string task_json(const TaskRecord& t);

}  // namespace lumivex
