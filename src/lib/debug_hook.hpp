// The start-up hook for debugging product mode without a real room page.
#pragma once

#include <memory>

namespace lumivex {

struct AppState;

// Starts fake_product_task when DY_FAKE_PRODUCT_RID and DY_FAKE_PRODUCT are both set.
void start_debug_hook(const std::shared_ptr<AppState>& state);

}  // namespace lumivex
