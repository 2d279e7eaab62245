/*
 * Waits 30 seconds, then splits `value` at its first "|" into a trimmed id and title, logs the
 * injection once, and writes that product into the room's state every 5 seconds until the program
 * ends.
 */
#include "product/fake_product.hpp"

#include <chrono>

#include <fmt/format.h>

#include "product/product_state.hpp"
#include "product/product_texts.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/text.hpp"

namespace lumivex {

void fake_product_task(const std::shared_ptr<AppState>& state, std::string web_rid, std::string value) {
    // Each wait ends early when the program ends, which is where "the life of the process" stops.
    if (state->shutting_down.wait(std::chrono::seconds(30))) return;
    const auto bar = value.find('|');
    const std::string id(trim(std::string_view(value).substr(0, bar)));
    // With no "|" the whole value is the id and the title is the fixed one: "42|Mug" gives id "42"
    // and title "Mug", while "42" alone gives id "42" and the fixed title.
    const std::string title(bar == std::string::npos ? std::string_view(texts::kFakeProductTitle)
                                                     : trim(std::string_view(value).substr(bar + 1)));
    emit_log(*state, "info", fmt::format(fmt::runtime(texts::kFakeProductInjected), id, title));
    do {
        // Rewriting every 5 seconds stays well inside the 19-second freshness rule, so the product
        // never lapses while the task runs.
        set_product_state(*state, web_rid, id, title, "");
    } while (!state->shutting_down.wait(std::chrono::seconds(5)));
}

}  // namespace lumivex
