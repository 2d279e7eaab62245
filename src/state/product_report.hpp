// The product a room last reported as being presented, as the state keeps it per room. What
// counts as current is decided in product/product_state.hpp.
#pragma once

#include <string>

#include "runtime/clock.hpp"

namespace lumivex {

struct ProductState {
    std::string id;
    std::string title;
    std::string raw;  // the product's data as JSON text (may be empty)
    SteadyTime at;    // when it was last written
};

}  // namespace lumivex
