#include "monitor/monitor_loop.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "monitor/monitor_check.hpp"
#include "monitor/monitor_texts.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace lumivex {

std::uint64_t monitor_interval_seconds(std::uint64_t configured) {
    return std::clamp<std::uint64_t>(configured, 8, 3600);
}

namespace {

// A pass that throws is logged; the loop goes on with the next pass.
template <class F>
void run_pass(AppState& state, F pass) {
    std::string why;
    try {
        pass();
        return;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown exception";
    }
    const std::string line = fmt::format(fmt::runtime(texts::kMonitorPassFailed), why);
    write_agent_log(line);
    emit_log(state, "warn", line);
}

}  // namespace

void monitor_loop(const std::shared_ptr<AppState>& state) {
    // The waits are on the shutdown latch, so the loop never holds the exit.
    if (state->shutting_down.wait(std::chrono::seconds(3))) return;
    while (!state->shutting_down.is_set()) {
        const std::uint64_t interval = monitor_interval_seconds(config_snapshot(*state).monitorInterval);
        run_pass(*state, [&] { check_monitors(state); });
        if (state->shutting_down.wait(std::chrono::seconds(interval))) return;
    }
}

}  // namespace lumivex
