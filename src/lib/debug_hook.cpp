#include "lib/debug_hook.hpp"

namespace lumivex {

void start_debug_hook(const std::shared_ptr<AppState>&) {}

}  // namespace lumivex
