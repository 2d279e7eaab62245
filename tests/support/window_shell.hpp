// A fake shell with pretend windows for the program's tests: records every window call in order,
// can be told to fail builds or cookie reads, and hands out chosen cookies.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>

#include "support/fake_shell.hpp"

namespace lumivex::test {

class WindowShell : public FakeShell {
public:
    Status build_window(const WindowSpec& spec) override {
        std::lock_guard lock(mu_);
        calls_.push_back("build:" + spec.label);
        if (!build_error_.empty()) return err(build_error_);
        if (windows_.count(spec.label)) return err("label taken");
        windows_[spec.label] = spec;
        return {};
    }
    bool has_window(std::string_view label) override {
        std::lock_guard lock(mu_);
        return windows_.count(std::string(label)) > 0;
    }
    std::vector<std::string> window_labels() override {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& [label, spec] : windows_) out.push_back(label);
        return out;
    }
    Status close_window(std::string_view label) override {
        std::lock_guard lock(mu_);
        calls_.push_back("close:" + std::string(label));
        return windows_.erase(std::string(label)) ? Status{} : Status(err("no window"));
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

    void fail_builds(std::string text) { build_error_ = std::move(text); }
    void fail_cookies(std::string text) { cookie_error_ = std::move(text); }
    void set_cookies(std::vector<WebCookie> cookies) { cookies_ = std::move(cookies); }
    void add_window(const std::string& label) {
        WindowSpec spec;
        spec.label = label;
        windows_[label] = spec;
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::optional<WindowSpec> spec(const std::string& label) {
        std::lock_guard lock(mu_);
        const auto it = windows_.find(label);
        return it == windows_.end() ? std::nullopt : std::optional<WindowSpec>(it->second);
    }
    std::vector<int> exit_codes() {
        std::lock_guard lock(mu_);
        return exit_codes_;
    }

private:
    Status record(const char* what, std::string_view label) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::string(what) + ":" + std::string(label));
        return windows_.count(std::string(label)) ? Status{} : Status(err("no window"));
    }

    std::mutex mu_;
    std::map<std::string, WindowSpec> windows_;
    std::vector<std::string> calls_;
    std::vector<WebCookie> cookies_;
    std::vector<int> exit_codes_;
    std::string build_error_;
    std::string cookie_error_;
};

}  // namespace lumivex::test
