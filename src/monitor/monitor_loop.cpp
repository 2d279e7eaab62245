#include "monitor/monitor_loop.hpp"

#include <algorithm>
#include <chrono>

#include "monitor/monitor_check.hpp"
#include "state/app_state.hpp"

namespace lumivex {

std::uint64_t monitor_interval_seconds(std::uint64_t configured) {
    return std::clamp<std::uint64_t>(configured, 8, 3600);
}

void monitor_loop(const std::shared_ptr<AppState>& state) {
    // The waits are on the shutdown latch, so the loop never holds the exit.
    if (state->shutting_down.wait(std::chrono::seconds(3))) return;
    while (!state->shutting_down.is_set()) {
        const std::uint64_t interval = monitor_interval_seconds(config_snapshot(*state).monitorInterval);
        check_monitors(state);
        if (state->shutting_down.wait(std::chrono::seconds(interval))) return;
    }
}

}  // namespace lumivex
