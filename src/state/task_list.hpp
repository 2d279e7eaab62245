// The task list: records newest first, behind the list's own mutex; beyond 300 the oldest finished
// records go, but a running or pending one stays until it has ended. Each row keeps
// the JSON text of its record, written once per change, so the list answers and the
// "task:update" events never serialize a record twice. Every change also queues that text for
// sending under the same lock, so the events go out in the order of the changes.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/task_record.hpp"

namespace lumivex {

class TaskList {
public:
    // Puts the record first; beyond 300 rows the oldest finished ones go. Returns the record's
    // JSON text, which is also queued.
    std::string insert(const TaskRecord& record);

    // Edits the first record with the id; its JSON text afterwards (also queued), or none when
    // it is gone. A record that ends here may leave the list at once when it holds over 300.
    std::optional<std::string> update(std::string_view id, const std::function<void(TaskRecord&)>& edit);

    // Sends every queued text through `send`, in the order queued, with no lock held while it
    // runs. One caller sends at a time: a caller that finds another one sending leaves its texts
    // to that one and returns at once, so no text ever overtakes an earlier one.
    void send_queued(const std::function<void(const std::string&)>& send);

    // Drops every record the predicate selects and answers the remaining list as a JSON array.
    std::string remove_if_and_list(const std::function<bool(const TaskRecord&)>& drop);

    // The whole list as a JSON array, "[]" when empty.
    std::string json() const;

    std::vector<TaskRecord> records() const;
    std::optional<TaskRecord> find(std::string_view id) const;
    std::size_t size() const;

private:
    struct Row {
        TaskRecord record;
        std::string json;
    };
    std::string json_locked() const;
    void trim_locked();

    mutable std::mutex mu_;
    std::deque<Row> rows_;
    std::deque<std::string> outbox_;
    bool sending_ = false;
};

}  // namespace lumivex
