#include "state/task_list.hpp"

namespace lumivex {

namespace {

bool is_unfinished(const TaskRecord& t) { return t.status == "running" || t.status == "pending"; }

}  // namespace

void TaskList::trim_locked() {
    // The oldest finished records go; a running or pending one never does, so the list may hold
    // more while more jobs run and shrinks back as they end.
    for (auto it = rows_.end(); rows_.size() > kMaxTasks && it != rows_.begin();) {
        --it;
        if (!is_unfinished(it->record)) it = rows_.erase(it);
    }
}

std::string TaskList::insert(const TaskRecord& record) {
    std::string text = task_json(record);
    std::lock_guard lock(mu_);
    outbox_.push_back(text);
    rows_.push_front(Row{record, text});
    trim_locked();
    return text;
}

std::optional<std::string> TaskList::update(std::string_view id,
                                            const std::function<void(TaskRecord&)>& edit) {
    std::lock_guard lock(mu_);
    for (Row& row : rows_) {
        if (row.record.id != id) continue;
        edit(row.record);
        std::string text = task_json(row.record);
        outbox_.push_back(text);
        row.json = text;
        trim_locked();
        return text;
    }
    return std::nullopt;
}

void TaskList::send_queued(const std::function<void(const std::string&)>& send) {
    std::unique_lock lock(mu_);
    if (sending_) return;
    sending_ = true;
    try {
        while (!outbox_.empty()) {
            const std::string next = std::move(outbox_.front());
            outbox_.pop_front();
            lock.unlock();
            send(next);
            lock.lock();
        }
    } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        sending_ = false;
        throw;
    }
    sending_ = false;
}

std::string TaskList::json_locked() const {
    std::size_t bytes = 2;
    for (const Row& row : rows_) bytes += row.json.size() + 1;
    std::string out;
    out.reserve(bytes);
    out += '[';
    for (const Row& row : rows_) {
        if (out.size() > 1) out += ',';
        out += row.json;
    }
    out += ']';
    return out;
}

std::string TaskList::json() const {
    std::lock_guard lock(mu_);
    return json_locked();
}

std::string TaskList::remove_if_and_list(const std::function<bool(const TaskRecord&)>& drop) {
    std::lock_guard lock(mu_);
    std::erase_if(rows_, [&](const Row& row) { return drop(row.record); });
    return json_locked();
}

std::vector<TaskRecord> TaskList::records() const {
    std::lock_guard lock(mu_);
    std::vector<TaskRecord> out;
    out.reserve(rows_.size());
    for (const Row& row : rows_) out.push_back(row.record);
    return out;
}

std::optional<TaskRecord> TaskList::find(std::string_view id) const {
    std::lock_guard lock(mu_);
    for (const Row& row : rows_) {
        if (row.record.id == id) return row.record;
    }
    return std::nullopt;
}

std::size_t TaskList::size() const {
    std::lock_guard lock(mu_);
    return rows_.size();
}

}  // namespace lumivex
