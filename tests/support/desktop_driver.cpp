/*
 * Runs the desktop program as a child process and talks to it through its pipes. Requests are JSON
 * lines written to standard input, each with a new integer id. A reader thread parses standard
 * output lines into events and answers kept by id, under mu_, and wakes waiters through cv_. A
 * second thread copies standard error to a log file, whose end is printed when the test has
 * failed. The destructor ends the child and joins both threads.
 */
#include "support/desktop_driver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

#include "platform/line_reader.hpp"
#include "platform/platform.hpp"
#include "platform/process_signals.hpp"
#include "runtime/waitable.hpp"
#include "support/process_env.hpp"

namespace lumivex::test {

DesktopDriver::DesktopDriver(const std::vector<std::string>& extra_env,
                             const std::filesystem::path& program) {
    platform::ignore_broken_pipes();
    // The cache, config and data entries point under home_, so the program's files land in the
    // driver's own folder. extra_env is appended after them.
    std::vector<std::string> env = {
        "LUMIVEX_TEST_HOOK=1",
        "GSETTINGS_BACKEND=memory",
        "NO_AT_BRIDGE=1",
        test::data_home_entry(home_ / "data"),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    SpawnOptions options;
    options.program = platform::path_text(program);
    options.environment = environment_with(env);
    options.pipe_stdin = true;
    options.pipe_stderr = true;
    auto child = ChildProcess::spawn(options);
    // Throws, since a constructor cannot return the error. The threads start only after all three
    // pipes are taken.
    if (!child) throw std::runtime_error("cannot start lumivex: " + child.error());
    child_ = std::move(*child);
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
    err_ = child_->take_stderr();
    reader_ = std::thread([this] { read_loop(); });
    err_copier_ = std::thread([this] { copy_stderr(); });
}

DesktopDriver::~DesktopDriver() {
    in_.reset();
    if (!child_->has_exited()) child_->kill();
    (void)child_->wait();
    // A process the program started may keep its pipes (Wine's desktop process does): once it has
    // ended, its output is read for two seconds more at most.
    {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(2), [&] { return read_done_; });
    }
    // Cancelling the pipes ends reads that are still blocked, so both joins below return.
    out_->cancel();
    err_->cancel();
    if (reader_.joinable()) reader_.join();
    if (err_copier_.joinable()) err_copier_.join();
    if (::testing::Test::HasFailure()) {
        // The end of it: a report comes last, and a whole log would bury the test's own output.
        const std::string text = read_text(stderr_path());
        constexpr std::size_t kTail = 48 * 1024;
        std::cerr << "--- lumivex standard error" << (text.size() > kTail ? " (its end)" : "") << " ---\n"
                  << (text.size() > kTail ? text.substr(text.size() - kTail) : text) << "--- end ---\n";
    }
}

void DesktopDriver::copy_stderr() {
    std::ofstream log(stderr_path(), std::ios::binary);
    char buf[4096];
    // Each chunk is flushed, so the file holds everything read by the time the destructor reads it
    // after the join.
    for (long n; (n = err_->read(buf, sizeof buf)) > 0;) log.write(buf, n).flush();
}

std::filesystem::path DesktopDriver::data_dir() const { return home_ / "data" / "com.orvath.lumivex"; }

void DesktopDriver::read_loop() {
    LineReader reader(*out_);
    std::string line;
    // Sets read_done_ and notifies however the loop ends, including by an exception.
    struct Done {
        DesktopDriver* d;
        ~Done() {
            std::lock_guard lock(d->mu_);
            d->read_done_ = true;
            d->cv_.notify_all();
        }
    } done{this};
    while (reader.next(line)) {
        // Parsing without exceptions: a line that is not JSON becomes a discarded value, which is
        // not an object, so it is skipped.
        nlohmann::json v = nlohmann::json::parse(line, nullptr, false);
        if (!v.is_object()) continue;
        std::lock_guard lock(mu_);
        // A line with "event" stays in events_ for good. Otherwise an integer "id" stores it as
        // that request's answer, and a later line with the same id replaces it.
        if (v.contains("event")) {
            events_.push_back(v);
        } else if (v.contains("id") && v["id"].is_number_integer()) {
            answers_[v["id"].get<int>()] = v;
        }
        cv_.notify_all();
    }
}

int DesktopDriver::send(nlohmann::json req) {
    int id = 0;
    {
        std::lock_guard lock(mu_);
        // The id is taken under mu_, so threads that send at once get distinct ids. The write
        // happens outside the lock.
        id = next_id_++;
    }
    req["id"] = id;
    in_->write_all(req.dump() + "\n");
    return id;
}

nlohmann::json DesktopDriver::answer(int id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // On time-out the test fails and {"err": "no answer"} is returned. Answers are never erased,
    // so the same id can be asked for again.
    if (!cv_.wait_for(lock, timeout, [&] { return answers_.count(id) > 0; })) {
        ADD_FAILURE() << "no answer to request " << id;
        return nlohmann::json{{"err", "no answer"}};
    }
    return answers_[id];
}

nlohmann::json DesktopDriver::request(nlohmann::json req, std::chrono::milliseconds timeout) {
    return answer(send(std::move(req)), timeout);
}

nlohmann::json DesktopDriver::eval_answer(const std::string& body, const std::string& window) {
    return request({{"eval", body}, {"window", window}});
}

nlohmann::json DesktopDriver::eval(const std::string& body, const std::string& window) {
    const nlohmann::json a = eval_answer(body, window);
    if (!a.contains("ok")) {
        ADD_FAILURE() << "script failed: " << a.dump() << "\n" << body;
        return nullptr;
    }
    return a["ok"];
}

nlohmann::json DesktopDriver::invoke(const std::string& cmd, const nlohmann::json& args) {
    // The command name is dumped as JSON, so it becomes a quoted string literal. A rejected invoke
    // gives {err: e} instead of throwing, so eval sees it as an ok value.
    return eval("try { return {ok: await window.__LUMIVEX__.invoke(" + nlohmann::json(cmd).dump() + ", " +
                args.dump() + ")}; } catch (e) { return {err: e}; }");
}

bool DesktopDriver::wait_event(const std::string& event, const std::string& window,
                               const std::string& uri_prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // Events are never removed, so a matching event that came before this call also counts.
    return cv_.wait_for(lock, timeout, [&] {
        for (const nlohmann::json& e : events_) {
            if (e.value("event", "") == event && e.value("window", "") == window &&
                e.value("uri", "").starts_with(uri_prefix)) {
                return true;
            }
        }
        return false;
    });
}

void DesktopDriver::wait_main_page() {
    ASSERT_TRUE(wait_event("load", "main", "lumivex://app/")) << "the main page never loaded";
    ASSERT_EQ(eval("return typeof window.__LUMIVEX__.invoke;"), "function");
}

std::optional<int> DesktopDriver::wait_exit(std::chrono::milliseconds timeout) {
    // The code is cached, so later calls return it without waiting. A failed status wait gives -1.
    if (!exit_code_) {
        if (!wait_any({&child_->exited()}, timeout)) return std::nullopt;
        auto status = child_->wait();
        exit_code_ = status ? status->code : -1;
    }
    return exit_code_;
}

}  // namespace lumivex::test
