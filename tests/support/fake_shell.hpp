// A shell for in-process tests: records every event it is given, and builds pretend windows
// whose address a test can set; every window call is recorded in order, builds and cookie reads
// can be made to fail, and cookies handed out are chosen by the test.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell_api/shell.hpp"

namespace lumivex::test {

// A pretend window as the test sees it.
struct FakeWindow {
    WindowSpec spec;
    std::string url;                 // what window_address answers; starts as the spec's address
    Caller caller;                   // who its page speaks for; starts as the window's role
    std::vector<std::string> evals;  // scripts run in it, in order
};

class FakeShell : public Shell {
public:
    // Called after a script has been "run" in a window (outside the shell's lock), so a test can
    // play the page: set its address, report a product.
    using EvalHook = std::function<void(const std::string& label, const std::string& script)>;

    // Called with each event's name before it is recorded; it may throw, as a failing sender
    // would, and the event is then not recorded.
    using EmitHook = std::function<void(std::string_view event)>;

    bool emit(std::string_view event, std::string_view payload_json) override {
        EmitHook hook;
        {
            std::lock_guard lock(mu_);
            hook = emit_hook_;
        }
        if (hook) hook(event);
        std::lock_guard lock(mu_);
        events_.emplace_back(std::string(event), std::string(payload_json));
        return true;
    }

    void on_emit(EmitHook hook) {
        std::lock_guard lock(mu_);
        emit_hook_ = std::move(hook);
    }

    // Payload texts of the events with that name, in order.
    std::vector<std::string> payloads(const std::string& name) const {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& [n, p] : events_) {
            if (n == name) out.push_back(p);
        }
        return out;
    }

    std::size_t count() const {
        std::lock_guard lock(mu_);
        return events_.size();
    }

    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
    }

    // Windows.

    Status build_window(const WindowSpec& spec) override {
        std::lock_guard lock(mu_);
        calls_.push_back("build:" + spec.label);
        if (!build_error_.empty()) return err(build_error_);
        if (windows_.count(spec.label)) return err("label taken: " + spec.label);
        windows_[spec.label] = FakeWindow{spec, spec.url, Caller{spec.role, spec.label}, {}};
        built_.push_back(spec);
        return {};
    }

    bool has_window(std::string_view label) override {
        std::lock_guard lock(mu_);
        return windows_.count(std::string(label)) != 0;
    }

    std::vector<std::string> window_labels() override {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& [label, w] : windows_) out.push_back(label);
        return out;
    }

    Status close_window(std::string_view label) override {
        std::lock_guard lock(mu_);
        calls_.push_back("close:" + std::string(label));
        if (windows_.erase(std::string(label)) == 0) return err("no window " + std::string(label));
        closed_.emplace_back(label);
        return {};
    }

    Status show_window(std::string_view label) override { return record("show", label); }
    Status unminimize_window(std::string_view label) override { return record("unminimize", label); }
    Status focus_window(std::string_view label) override { return record("focus", label); }

    Result<std::vector<WebCookie>> window_cookies(std::string_view label, std::string_view url) override {
        std::lock_guard lock(mu_);
        calls_.push_back("cookies:" + std::string(label) + " " + std::string(url));
        if (!cookie_error_.empty()) return err(cookie_error_);
        return cookies_;
    }

    void request_exit(int code) override {
        std::lock_guard lock(mu_);
        exit_codes_.push_back(code);
    }

    Status eval_script(std::string_view label, std::string_view script) override {
        EvalHook hook;
        {
            std::lock_guard lock(mu_);
            const auto it = windows_.find(std::string(label));
            if (it == windows_.end()) return err("no window " + std::string(label));
            it->second.evals.emplace_back(script);
            hook = eval_hook_;
        }
        if (hook) hook(std::string(label), std::string(script));
        return {};
    }

    Result<PageAddress> window_address(std::string_view label) override {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return err("no window " + std::string(label));
        return PageAddress{it->second.url, it->second.caller};
    }

    // Test controls.

    // Every build fails with that text from now on; an empty text lets them succeed again.
    void fail_builds(std::string text) {
        std::lock_guard lock(mu_);
        build_error_ = std::move(text);
    }
    void fail_cookies(std::string text) {
        std::lock_guard lock(mu_);
        cookie_error_ = std::move(text);
    }
    void set_cookies(std::vector<WebCookie> cookies) {
        std::lock_guard lock(mu_);
        cookies_ = std::move(cookies);
    }
    // A window that is there without having been built (as another part of the program made it).
    void add_window(const std::string& label) {
        std::lock_guard lock(mu_);
        WindowSpec spec;
        spec.label = label;
        windows_[label] = FakeWindow{spec, "", Caller{spec.role, label}, {}};
    }

    // Sets the address of an open window, and who its page speaks for (its role: the page the
    // role stands for); false when there is none under the label.
    bool set_window_url(const std::string& label, std::string url, std::optional<Caller> caller = {}) {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(label);
        if (it == windows_.end()) return false;
        it->second.url = std::move(url);
        it->second.caller = caller.value_or(Caller{it->second.spec.role, label});
        return true;
    }

    void on_eval(EvalHook hook) {
        std::lock_guard lock(mu_);
        eval_hook_ = std::move(hook);
    }

    std::optional<FakeWindow> window(const std::string& label) const {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second;
    }

    // Every window built so far (also closed ones), in order.
    std::vector<WindowSpec> built_windows() const {
        std::lock_guard lock(mu_);
        return built_;
    }

    // Labels of the windows closed so far, in order.
    std::vector<std::string> closed_windows() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

    // Every build, close, show, unminimize, focus and cookie read as "what:label", in order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

    std::optional<WindowSpec> spec(const std::string& label) const {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second.spec;
    }

    std::vector<int> exit_codes() const {
        std::lock_guard lock(mu_);
        return exit_codes_;
    }

private:
    Status record(const char* what, std::string_view label) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::string(what) + ":" + std::string(label));
        if (windows_.count(std::string(label)) == 0) return err("no window " + std::string(label));
        return {};
    }

    mutable std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<WindowSpec> built_;
    std::vector<std::string> closed_;
    std::vector<std::string> calls_;
    std::vector<WebCookie> cookies_;
    std::vector<int> exit_codes_;
    EvalHook eval_hook_;
    EmitHook emit_hook_;
    std::string build_error_;
    std::string cookie_error_;
};

// A shell with no windows at all, as lumivex-headless has.
class WindowlessShell : public Shell {
public:
    bool emit(std::string_view, std::string_view) override { return true; }
};

}  // namespace lumivex::test
