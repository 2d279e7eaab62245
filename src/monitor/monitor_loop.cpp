#include "monitor/monitor_loop.hpp"

namespace lumivex {

void monitor_loop(const std::shared_ptr<AppState>&) {}

}  // namespace lumivex
