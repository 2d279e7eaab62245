// The scan of a room's hidden product window: every 2.5 s it runs the agent script's scan and
// reads the product the script left in the page address's "#dy=" fragment into the room's
// product state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/waitable.hpp"

namespace lumivex {

struct AppState;

// Runs until `scan_stop` is set (or the program ends), then closes the window.
void product_scan_loop(const std::shared_ptr<AppState>& state, std::string label, std::string web_rid,
                       std::shared_ptr<Latch> scan_stop);

// "%" with two hexadecimal digits becomes that byte; everything else ("+", a lone "%") stays.
std::string percent_decode(std::string_view s);

struct FragmentProduct {
    std::string id;
    std::string title;
    std::string raw;
};

// The product in an address's first "#dy=" fragment; none when there is none or it does not
// decode to UTF-8 JSON. A blank fragment gives an empty product.
std::optional<FragmentProduct> fragment_product(std::string_view address);

// What one scan remembers between passes.
struct ScanState {
    std::string last_url;
    std::string last_key;  // "<id>|<title>|<raw bytes>" last written to agent.log
};

// One pass over the window (after the script's scan has run): reads its address and applies
// the fragment's product, when the page showing it speaks for the room.
void scan_window_address(AppState& state, std::string_view label, std::string_view web_rid, ScanState& scan);

}  // namespace lumivex
