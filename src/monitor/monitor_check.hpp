// The room monitor's work on the list: a check pass over every enabled room (recording the ones
// that went live when the settings say so), one room's refresh, and adding a room.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/monitor.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

// One pass. Passes never overlap: a pass that comes while another runs waits for it first.
void check_monitors(const std::shared_ptr<AppState>& state);

// Refreshes one entry from its room (never recording); the entry afterwards, or none when no
// entry has the id.
std::optional<Monitor> check_monitor(const std::shared_ptr<AppState>& state, std::string_view id);

struct NewMonitor {
    std::string input;
    std::optional<std::string> note;
    std::optional<std::string> quality;
    std::optional<std::uint64_t> segment_minutes;
};

// Adds the room first in the list after one check of it; "该直播间已经在监控列表中" when the room
// is listed already (also when it was added by a call running at the same time).
Result<Monitor> add_monitor(const std::shared_ptr<AppState>& state, const NewMonitor& request);

}  // namespace lumivex
