// A shell for in-process tests: records every event it is given.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace lumivex::test {

class FakeShell : public Shell {
public:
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

private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace lumivex::test
