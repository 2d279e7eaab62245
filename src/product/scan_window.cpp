/*
 * Opens a room's hidden scan window and starts the task that scans it. open_scan_window takes a
 * fresh label, parses the room page's address, builds the window from scan_window_spec and spawns
 * product_scan_loop. Each failure logs to agent.log, warns the user and returns null, and a window
 * built without its scan is closed at once. The returned latch lets the recording stop the scan,
 * which then closes the window.
 */
#include "product/scan_window.hpp"

#include <fmt/format.h>

#include "douyin/site.hpp"
#include "http/http_client.hpp"
#include "product/agent_script.hpp"
#include "product/product_scan.hpp"
#include "product/product_texts.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace lumivex {

std::string next_scan_window_label(AppState& state, std::string_view web_rid) {
    // Pre-increment: the first window gets n = 1, as in "prod_123_1", and each later call gets the
    // next n.
    return fmt::format("prod_{}_{}", web_rid, ++state.scan_windows_opened);
}

WindowSpec scan_window_spec(std::string label, std::string_view web_rid, std::string url) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.role = WindowRole::product_scan(std::string(web_rid));
    spec.url = std::move(url);
    spec.title = texts::kScanWindowTitle;
    spec.width = 420;
    spec.height = 780;
    // An x of -2600 puts the window off any usual screen, even if it were ever shown.
    spec.position = WindowSpec::Position{-2600, 0};
    spec.visible = false;
    spec.init_script = agent_script_for(web_rid);
    return spec;
}

std::shared_ptr<Latch> open_scan_window(const std::shared_ptr<AppState>& state, const std::string& web_rid) {
    const std::string label = next_scan_window_label(*state, web_rid);
    const auto url = parse_web_url(live_site().room_page(web_rid));
    bool built = false;
    if (!url) {
        write_agent_log(fmt::format("url parse failed: {}", url.error()));
    } else if (const Status s = state->app->build_window(scan_window_spec(label, web_rid, *url)); !s) {
        write_agent_log(fmt::format("window build failed: {}", s.error()));
    } else {
        built = true;
    }
    if (!built) {
        emit_log(*state, "warn", texts::kScanWindowFailed);
        return nullptr;
    }
    write_agent_log(fmt::format("window ok: {}", label));
    auto scan_stop = std::make_shared<Latch>();
    const Status spawned = state->runtime.spawn(
        [state, label, web_rid, scan_stop] { product_scan_loop(state, label, web_rid, scan_stop); });
    if (!spawned) {
        // Without its scan nobody would close the window.
        close_scan_window(*state, label);
        emit_log(*state, "warn", texts::kScanWindowFailed);
        return nullptr;
    }
    return scan_stop;
}

void close_scan_window(AppState& state, std::string_view label) { (void)state.app->close_window(label); }

}  // namespace lumivex
