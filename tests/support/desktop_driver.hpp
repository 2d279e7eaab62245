// Drives the desktop program `lumivex` through its test hook (LUMIVEX_TEST_HOOK=1): runs scripts
// in its pages, acts on its windows as a user would, reads its window events and its exit code.
// The program gets a private home (data, cache, config folders) for the life of the driver. Needs
// a display: the desktop tests run under xvfb-run. Its standard error goes to a file in that home,
// printed when the test has failed: a sanitizer's report or WebKit's last words.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

class DesktopDriver {
public:
    // Starts the program (the desktop program of the build, unless another is named) with this
    // process's environment plus the given NAME=value entries.
    explicit DesktopDriver(const std::vector<std::string>& extra_env = {},
                           const std::filesystem::path& program = LUMIVEX_DESKTOP_BIN);
    ~DesktopDriver();

    // The program's data folder (com.orvath.lumivex in the folder kDataHomeVar names).
    std::filesystem::path data_dir() const;
    const TempDir& home() const { return home_; }
    int pid() const { return child_->pid(); }

    // Sends a hook request (its id is added) and waits for the answer line {"id","ok"|"err"}.
    nlohmann::json request(nlohmann::json req, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The same in two steps: send gives the request's id, answer waits for its answer line.
    int send(nlohmann::json req);
    nlohmann::json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs the body of an async function in a window's page: the answer line.
    nlohmann::json eval_answer(const std::string& body, const std::string& window = "main");
    // The same, the value alone; a failure fails the test and gives null.
    nlohmann::json eval(const std::string& body, const std::string& window = "main");
    // invoke() through the main page's bridge: {"ok": value} or {"err": text}.
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

    // Waits for a window event ("load", "closed") of that window, optionally one whose address
    // starts with `uri_prefix`; true when it came.
    bool wait_event(const std::string& event, const std::string& window, const std::string& uri_prefix = "",
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the main page has loaded and its bridge answers.
    void wait_main_page();

    // Waits for the program to end: its exit code, or none when it runs on past the time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    void read_loop();
    void copy_stderr();
    std::filesystem::path stderr_path() const { return home_ / "stderr.log"; }

    TempDir home_;
    std::unique_ptr<ChildProcess> child_;
    std::unique_ptr<PipeWriter> in_;
    std::unique_ptr<PipeReader> out_;
    std::unique_ptr<PipeReader> err_;
    std::thread reader_;
    std::thread err_copier_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<int, nlohmann::json> answers_;
    std::vector<nlohmann::json> events_;
    int next_id_ = 1;
    std::optional<int> exit_code_;
    bool read_done_ = false;
};

}  // namespace lumivex::test
