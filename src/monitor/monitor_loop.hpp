// The room monitor's timer loop.
#pragma once

#include <memory>

namespace lumivex {

struct AppState;

// The room monitor's timer loop; ends when the shutdown begins.
void monitor_loop(const std::shared_ptr<AppState>& state);

}  // namespace lumivex
