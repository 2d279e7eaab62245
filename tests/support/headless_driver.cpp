/*
 * Runs the headless program as a child with piped standard input and output, plus a reader thread
 * that files each output line under one mutex as an answer by id, a named event, or a stray line,
 * waking waiters through one condition variable. Tests write calls with send (ids count up from 1)
 * or send_line, then block in answer, wait_events or final_task_update until the reader has filed
 * what they wait for or the timeout passes. finish closes standard input, waits for the exit and
 * joins the reader; the destructor does this when no test has.
 */
#include "support/headless_driver.hpp"

#include <algorithm>

#include <stdexcept>

#include "platform/line_reader.hpp"
#include "platform/process_signals.hpp"
#include "support/process_env.hpp"

namespace lumivex::test {

HeadlessDriver::HeadlessDriver(const std::vector<std::string>& extra_env) {
    platform::ignore_broken_pipes();
    SpawnOptions options;
    options.program = LUMIVEX_HEADLESS_BIN;
    options.environment = environment_with(extra_env);
    options.pipe_stdin = true;
    options.pipe_stderr = false;
    auto child = ChildProcess::spawn(options);
    if (!child) throw std::runtime_error("cannot start lumivex-headless: " + child.error());
    child_ = std::move(*child);
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
    // The thread reads until the child's output ends; wait_for_exit joins it only after the child
    // has exited.
    reader_ = std::thread([this] { read_loop(); });
}

HeadlessDriver::~HeadlessDriver() {
    if (!finished_) finish();
}

void HeadlessDriver::read_loop() {
    LineReader reader(*out_);
    std::string line;
    while (reader.next(line)) {
        // Parsing does not throw: a line that is no JSON comes back discarded and is kept as its
        // raw text among the stray lines.
        nlohmann::json v = nlohmann::json::parse(line, nullptr, false);
        std::lock_guard lock(mu_);
        if (v.is_object() && v.contains("event")) {
            // operator[] on a non-const object inserts null for a missing key, so an event without
            // a payload is stored with a null payload.
            events_.emplace_back(v["event"].get<std::string>(), v["payload"]);
        } else if (v.is_object() && v.contains("id") && v["id"].is_number_integer()) {
            // A repeated id replaces the earlier answer but is appended to answer_order_ again.
            answers_[v["id"].get<int>()] = v;
            answer_order_.push_back(v["id"].get<int>());
        } else {
            stray_.push_back(v.is_discarded() ? nlohmann::json(line) : v);
        }
        // Wakes every waiter after each line; each re-checks its own predicate under the lock.
        cv_.notify_all();
    }
}

int HeadlessDriver::send(const std::string& cmd, const nlohmann::json& args) {
    const int id = next_id_++;
    send_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
}

void HeadlessDriver::send_line(const std::string& line) { in_->write_all(line + "\n"); }

nlohmann::json HeadlessDriver::answer(int id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The answer stays in the map, so asking for the same id again returns it at once.
    if (!cv_.wait_for(lock, timeout, [&] { return answers_.count(id) > 0; })) {
        throw std::runtime_error("no answer for call " + std::to_string(id));
    }
    return answers_[id];
}

nlohmann::json HeadlessDriver::call(const std::string& cmd, const nlohmann::json& args) {
    return answer(send(cmd, args));
}

std::vector<nlohmann::json> HeadlessDriver::events(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, payload] : events_) {
        if (n == name) out.push_back(payload);
    }
    return out;
}

std::vector<nlohmann::json> HeadlessDriver::wait_events(const std::string& name, std::size_t count,
                                                        std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mu_);
        // The result of the wait is ignored: on timeout the events that did arrive are returned,
        // possibly fewer than count.
        cv_.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const auto& e : events_) n += e.first == name ? 1 : 0;
            return n >= count;
        });
    }
    // The lock is released first, because events takes it itself.
    return events(name);
}

nlohmann::json HeadlessDriver::final_task_update(const std::string& task_id,
                                                 std::chrono::milliseconds timeout) {
    const auto is_final = [&](const std::pair<std::string, nlohmann::json>& e) {
        return e.first == "task:update" && e.second.is_object() && e.second.value("id", "") == task_id &&
               e.second.value("status", "") != "running";
    };
    std::unique_lock lock(mu_);
    // The timeout is ignored here too; the search below then yields null JSON when no final update
    // came.
    cv_.wait_for(lock, timeout, [&] { return std::any_of(events_.begin(), events_.end(), is_final); });
    const auto it = std::find_if(events_.begin(), events_.end(), is_final);
    return it == events_.end() ? nlohmann::json() : it->second;
}

std::vector<nlohmann::json> HeadlessDriver::stray_answers() {
    std::lock_guard lock(mu_);
    return stray_;
}

std::vector<int> HeadlessDriver::answer_order() {
    std::lock_guard lock(mu_);
    return answer_order_;
}

int HeadlessDriver::finish() {
    in_.reset();
    return wait_for_exit();
}

int HeadlessDriver::wait_for_exit() {
    // Set before waiting, so the destructor does not finish a second time.
    finished_ = true;
    auto status = child_->wait();
    in_.reset();
    // The reader ends once the child's output reaches its end, so this join follows the wait.
    if (reader_.joinable()) reader_.join();
    // -1 when the wait itself reports no status.
    return status ? status->code : -1;
}

}  // namespace lumivex::test
