// The product each room last reported as being presented, and which one counts as current.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/product_report.hpp"

namespace lumivex {

struct AppState;

struct CurrentProduct {
    std::string id;
    std::string title;
};

// A report older than this many whole seconds no longer counts as the current product.
inline constexpr long kProductFreshSeconds = 19;

// Stores a room's report: blank id and title remove the room's entry; for the same id a longer
// stored raw text is kept. An empty room id does nothing.
void set_product_state(AppState& state, std::string_view rid, std::string_view id, std::string_view title,
                       std::string_view raw);

// The room's product when it was written at most 19 whole seconds ago, else none.
std::optional<CurrentProduct> current_product(AppState& state, std::string_view rid);

// The room's raw product data under the same freshness rule, else none.
std::optional<std::string> current_product_raw(AppState& state, std::string_view rid);

}  // namespace lumivex
