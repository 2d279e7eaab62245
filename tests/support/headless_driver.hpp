// Drives a lumivex-headless process through its pipes: send calls, read answers and events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"

namespace lumivex::test {

class HeadlessDriver {
public:
    // Starts the program with this process's environment plus the given NAME=value entries
    // (which win over inherited ones).
    explicit HeadlessDriver(const std::vector<std::string>& extra_env);
    ~HeadlessDriver();

    // Sends a call and returns its id.
    int send(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // Sends a raw line as it is.
    void send_line(const std::string& line);

    // The answer line of a call, as parsed JSON ({"id":..,"ok":..} or {"id":..,"err":..}).
    nlohmann::json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // send + answer.
    nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

    // Every event line received so far with that name (payloads), in order.
    std::vector<nlohmann::json> events(const std::string& name);
    // Waits until at least `count` events of that name have arrived; returns them.
    std::vector<nlohmann::json> wait_events(const std::string& name, std::size_t count,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The first "task:update" of the task whose status is no longer "running" (its final one),
    // or null when none came in time.
    nlohmann::json final_task_update(const std::string& task_id,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Answer lines without a numeric id (for malformed requests), in order.
    std::vector<nlohmann::json> stray_answers();
    // The ids of the calls answered so far, in the order their answers came.
    std::vector<int> answer_order();

    // Closes standard input and waits for the exit code.
    int finish();
    // Waits for the program to end by itself (standard input stays open); its exit code.
    int wait_for_exit();

    // Ends the program at once, as a crash would; wait_for_exit then gives its code.
    void kill() { child_->kill(); }

    // The process id of the program.
    int pid() const { return child_->pid(); }

private:
    void read_loop();

    std::unique_ptr<ChildProcess> child_;
    std::unique_ptr<PipeWriter> in_;
    std::unique_ptr<PipeReader> out_;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<int, nlohmann::json> answers_;
    std::vector<int> answer_order_;
    std::vector<nlohmann::json> stray_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
    int next_id_ = 1;
    bool finished_ = false;
};

}  // namespace lumivex::test
