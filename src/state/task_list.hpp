// The task list: records newest first, at most 300, behind the list's own mutex. Each row keeps
// the JSON text of its record, written once per change, so the list answers and the
// "task:update" events never serialize a record twice.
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
    // Puts the record first; beyond 300 rows the oldest finished one goes (a running or pending
    // one only when no other is left). Returns the record's JSON text.
    std::string insert(const TaskRecord& record);

    // Edits the first record with the id; its JSON text afterwards, or none when it is gone.
    std::optional<std::string> update(std::string_view id, const std::function<void(TaskRecord&)>& edit);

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

    mutable std::mutex mu_;
    std::deque<Row> rows_;
};

}  // namespace lumivex
