// The hidden product-scan window of a room: its label, what it is built as, its opening with the
// scan that drives it, and its closing. Its role names its room, for the shell and the access rule.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/waitable.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

struct AppState;

// The label of a new scan window for the room: "prod_<web id>_<n>", n counting the state's scan
// windows from 1, so that each recording has a window of its own.
std::string next_scan_window_label(AppState& state, std::string_view web_rid);

// The window as it is built: hidden and off-screen, on the room's page (`url`), with the agent
// script for the room.
WindowSpec scan_window_spec(std::string label, std::string_view web_rid, std::string url);

// Opens the room's scan window and starts its scan, which closes it when its stop latch is set; the
// latch, or none (after the agent.log line and a warning) when the window could not be opened.
std::shared_ptr<Latch> open_scan_window(const std::shared_ptr<AppState>& state, const std::string& web_rid);

// Closes a scan window; one that is gone already is no failure.
void close_scan_window(AppState& state, std::string_view label);

}  // namespace lumivex
