// list_monitors, remove_monitor, toggle_monitor, and the room monitor's add_monitor,
// check_monitor and check_all_monitors.
#include "commands/all_commands.hpp"
#include "monitor/monitor_check.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

Result<std::string> list_monitors(const std::shared_ptr<AppState>& state, const Args&) {
    return serialize_monitors(state->monitors.snapshot());
}

// The list is written before the answer; a failed write is the answer and changes nothing.
Result<std::string> remove_monitor(const std::shared_ptr<AppState>& state, const Args& args) {
    const auto list = state->monitors.remove(args.text("id"));
    if (!list) return err(list.error());
    emit_monitor_list(*state, *list);
    return serialize_monitors(*list);
}

Result<std::string> toggle_monitor(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string id = args.text("id");
    const bool enabled = args.boolean("enabled");
    const auto done = state->monitors.set_enabled(id, enabled);
    if (!done) return err(done.error());
    if (done->first) emit_monitor_update(*state, *done->first);
    return serialize_monitors(done->second);
}

Result<std::string> add_monitor_command(const std::shared_ptr<AppState>& state, const Args& args) {
    NewMonitor request;
    request.input = args.text("input");
    request.note = args.optional_text("note");
    request.quality = args.optional_text("quality");
    request.segment_minutes = args.optional_whole("segmentMinutes");
    const auto added = add_monitor(state, request);
    if (!added) return err(added.error());
    return serialize_monitor(*added);
}

Result<std::string> check_monitor_command(const std::shared_ptr<AppState>& state, const Args& args) {
    const auto entry = check_monitor(state, args.text("id"));
    return entry ? serialize_monitor(*entry) : std::string("null");
}

Result<std::string> check_all_monitors(const std::shared_ptr<AppState>& state, const Args&) {
    check_monitors(state);
    return serialize_monitors(state->monitors.snapshot());
}

}  // namespace

void register_monitor_commands(CommandTable& table) {
    constexpr Touches kSettingsAndList = reads(stored::kSettings | stored::kMonitors);
    table.add("list_monitors", CommandMode::Sync, reads(stored::kMonitors), list_monitors);
    table.add("remove_monitor", CommandMode::Ordered, writes(stored::kMonitors), remove_monitor);
    table.add("toggle_monitor", CommandMode::Ordered, writes(stored::kMonitors), toggle_monitor);
    // A room added is in the list for every call after the add, so the add holds the list until
    // its entry is in, though it asks the live site about the room first.
    table.add("add_monitor", CommandMode::Ordered, Touches{stored::kSettings, stored::kMonitors},
              add_monitor_command);
    // The checks only refresh what the site says of rooms already listed: they go their own way
    // once begun, as the monitor's own checks do, and write the list through its own turn.
    table.add("check_monitor", CommandMode::Async, kSettingsAndList, check_monitor_command);
    table.add("check_all_monitors", CommandMode::Async, kSettingsAndList, check_all_monitors);
}

}  // namespace lumivex
