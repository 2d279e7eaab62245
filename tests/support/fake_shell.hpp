// A shell for in-process tests: records every event it is given, and builds pretend windows
// whose address a test can set and whose script runs and closes are recorded.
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

#include "shell/shell.hpp"

namespace lumivex::test {

// A pretend window as the test sees it.
struct FakeWindow {
    WindowSpec spec;
    std::string url;                 // what window_url answers; starts as the spec's address
    std::vector<std::string> evals;  // scripts run in it, in order
};

class FakeShell : public Shell {
public:
    // Called after a script has been "run" in a window (outside the shell's lock), so a test can
    // play the page: set its address, report a product.
    using EvalHook = std::function<void(const std::string& label, const std::string& script)>;

    bool emit(std::string_view event, std::string_view payload_json) override {
        std::lock_guard lock(mu_);
        events_.emplace_back(std::string(event), std::string(payload_json));
        return true;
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
        if (fail_builds_) return err("window builds fail in this test");
        if (windows_.count(spec.label)) return err("label taken: " + spec.label);
        windows_[spec.label] = FakeWindow{spec, spec.url, {}};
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
        if (windows_.erase(std::string(label)) == 0) return err("no window " + std::string(label));
        closed_.emplace_back(label);
        return {};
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

    Result<std::string> window_url(std::string_view label) override {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return err("no window " + std::string(label));
        return it->second.url;
    }

    // Test controls.

    void fail_window_builds(bool fail) {
        std::lock_guard lock(mu_);
        fail_builds_ = fail;
    }

    // Sets the address of an open window; false when there is none under the label.
    bool set_window_url(const std::string& label, std::string url) {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(label);
        if (it == windows_.end()) return false;
        it->second.url = std::move(url);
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

private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<WindowSpec> built_;
    std::vector<std::string> closed_;
    EvalHook eval_hook_;
    bool fail_builds_ = false;
};

}  // namespace lumivex::test
