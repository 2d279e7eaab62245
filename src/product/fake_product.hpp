// A debug aid: a fixed product reported for one room, as if its page showed it.
#pragma once

#include <memory>
#include <string>

namespace lumivex {

struct AppState;

// The debug task that reports a fixed product for one room, for the life of the process.
void fake_product_task(const std::shared_ptr<AppState>& state, std::string web_rid, std::string value);

}  // namespace lumivex
