/*
 * Turns the hidden scan window's address into the room's product state. product_scan_loop waits
 * for the page to load, then on each pass asks the page's script to scan and calls
 * scan_window_address. That function reads the window's address, checks that the page speaks for
 * the room, and decodes the "#dy=" fragment through fragment_product and percent_decode. It then
 * writes or clears the product. ScanState carries the last address and product key between passes,
 * so agent.log gets a line only when either changes.
 */
#include "product/product_scan.hpp"

#include <chrono>

#include <fmt/format.h>

#include "json/json_doc.hpp"
#include "product/product_state.hpp"
#include "product/scan_window.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::string_view kMarker = "#dy=";

// The value of one hexadecimal digit of either case, or -1 for any other character, which makes
// percent_decode leave a malformed escape as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty string for a non-object, a missing key or a non-string member, so a fragment holding
// only a title still yields a product.
std::string string_member(const Json& doc, const char* key) {
    if (!doc.is_object()) return {};
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: "a%20b" gives "a b", while a trailing "%4" or
        // "%zz" passes through unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::optional<FragmentProduct> fragment_product(std::string_view address) {
    const auto at = address.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    // Everything after the first marker is decoded as one piece, including any later "#" or "&".
    const std::string decoded = percent_decode(address.substr(at + kMarker.size()));
    // Escapes can produce any byte, so the decoded text is checked for UTF-8 before parsing.
    if (!is_valid_utf8(decoded)) return std::nullopt;
    // A blank fragment means the page shows no product, and scan_window_address turns it into a
    // clear.
    if (trim(decoded).empty()) return FragmentProduct{};
    const auto doc = parse_json_doc(decoded);
    if (!doc) return std::nullopt;
    return FragmentProduct{string_member(doc->value, "id"), string_member(doc->value, "title"),
                           string_member(doc->value, "raw")};
}

void scan_window_address(AppState& state, std::string_view label, std::string_view web_rid, ScanState& scan) {
    const auto read = state.app->window_address(label);
    if (!read) return;
    // As for report_product: only the live site's own page in the room's window speaks for the
    // room; a page it was led to elsewhere may carry any fragment.
    if (read->caller.scan_room() != web_rid) return;
    // A repaired copy is used for comparing and logging; fragment_product still rejects a fragment
    // whose decoded bytes are not UTF-8.
    const std::string url = is_valid_utf8(read->url) ? read->url : to_valid_utf8(read->url);
    if (url != scan.last_url) {
        scan.last_url = url;
        if (const auto at = url.find(kMarker); at != std::string::npos) {
            write_agent_log(fmt::format("report {}", first_chars(std::string_view(url).substr(at), 160)));
        }
    }
    const auto product = fragment_product(url);
    if (!product) return;
    if (trim(product->id).empty() && trim(product->title).empty()) {
        // The clear is logged and written only on the change from a product to none; blank
        // fragments before any product do nothing.
        if (scan.last_key.empty()) return;
        scan.last_key.clear();
        write_agent_log("product cleared");
        set_product_state(state, web_rid, "", "", "");
        return;
    }
    // The raw text enters the key by its size only, so a raw change of the same length writes no
    // new log line.
    std::string key = fmt::format("{}|{}|{}", product->id, product->title, product->raw.size());
    if (key != scan.last_key) {
        scan.last_key = std::move(key);
        write_agent_log(
            fmt::format("product id={} title={} raw={}B", product->id, product->title, product->raw.size()));
    }
    // Written on every pass, which keeps the state fresh while the page shows the product.
    set_product_state(state, web_rid, product->id, product->title, product->raw);
}

void product_scan_loop(const std::shared_ptr<AppState>& state, std::string label, std::string web_rid,
                       std::shared_ptr<Latch> scan_stop) {
    using std::chrono::milliseconds;
    // The page needs a while to load before its script can find anything.
    (void)wait_any({scan_stop.get(), &state->shutting_down}, std::chrono::seconds(6));
    // A fresh ScanState per loop, so the first pass always logs its address.
    ScanState scan;
    while (!scan_stop->is_set() && !state->shutting_down.is_set()) {
        (void)state->app->eval_script(label, "window.__dyScan && window.__dyScan()");
        scan_window_address(*state, label, web_rid, scan);
        (void)wait_any({scan_stop.get(), &state->shutting_down}, milliseconds(2500));
    }
    // Reached on both a stop and the program's end, so the scan always closes its own window.
    close_scan_window(*state, label);
}

}  // namespace lumivex
