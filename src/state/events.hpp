// Sending events to the pages, the "log" event, and the agent.log diagnostic file.
#pragma once

#include <string_view>

namespace lumivex {

struct AppState;

// Sends an event to every page; a failure is dropped. Never call with a lock of the state held.
bool emit_event(AppState& state, std::string_view name, std::string_view payload_json);

// The "log" event: {"level","msg","time"}. `level` is "info" or "warn".
void emit_log(AppState& state, std::string_view level, std::string_view msg);

// Appends "[<now>] <msg>\n" to agent.log with a single write; failures are ignored. Control
// characters of the message are written as escapes (\n, \r, \t, \xNN, \u00NN), so every call
// is exactly one line.
void write_agent_log(std::string_view msg);

}  // namespace lumivex
