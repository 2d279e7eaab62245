#include "lib/debug_hook.hpp"

#include "platform/platform.hpp"
#include "product/fake_product.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

void start_debug_hook(const std::shared_ptr<AppState>& state) {
    auto rid = platform::env_text("DY_FAKE_PRODUCT_RID");
    auto value = platform::env_text("DY_FAKE_PRODUCT");
    if (!rid || !value) return;
    (void)state->runtime.spawn(
        [state, rid = std::move(*rid), value = std::move(*value)] { fake_product_task(state, rid, value); });
}

}  // namespace lumivex
