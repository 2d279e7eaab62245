#include "lib/debug_hook.hpp"

#include <cstdlib>

#include "product/fake_product.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

void start_debug_hook(const std::shared_ptr<AppState>& state) {
    const char* rid = std::getenv("DY_FAKE_PRODUCT_RID");
    const char* value = std::getenv("DY_FAKE_PRODUCT");
    if (rid == nullptr || value == nullptr) return;
    (void)state->runtime.spawn([state, rid = std::string(rid), value = std::string(value)] {
        fake_product_task(state, rid, value);
    });
}

}  // namespace lumivex
