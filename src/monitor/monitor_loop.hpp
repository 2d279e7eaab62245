// The room monitor's timer: a check pass every monitorInterval seconds (8 to 3600).
#pragma once

#include <cstdint>
#include <memory>

namespace lumivex {

struct AppState;

// The room monitor's timer loop; ends when the shutdown begins.
void monitor_loop(const std::shared_ptr<AppState>& state);

// The settings' interval clamped to 8..3600 seconds.
std::uint64_t monitor_interval_seconds(std::uint64_t configured);

}  // namespace lumivex
