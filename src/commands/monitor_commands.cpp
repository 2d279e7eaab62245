// list_monitors, remove_monitor and toggle_monitor.
#include "commands/all_commands.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

Result<std::string> list_monitors(const std::shared_ptr<AppState>& state, const Args&) {
    return serialize_monitors(monitors_snapshot(*state));
}

Result<std::string> remove_monitor(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string id = args.text("id");
    {
        std::lock_guard lock(state->monitors_mu);
        std::erase_if(state->monitors, [&](const Monitor& m) { return m.id == id; });
    }
    const std::vector<Monitor> list = monitors_snapshot(*state);
    save_monitors(*state, list);
    emit_monitor_list(*state, list);
    return serialize_monitors(list);
}

Result<std::string> toggle_monitor(const std::shared_ptr<AppState>& state, const Args& args) {
    const std::string id = args.text("id");
    const bool enabled = args.boolean("enabled");
    std::optional<Monitor> changed;
    {
        std::lock_guard lock(state->monitors_mu);
        for (Monitor& m : state->monitors) {
            if (m.id != id) continue;
            m.enabled = enabled;
            if (!enabled) m.status = "offline";
            changed = m;
            break;
        }
    }
    if (changed) emit_monitor_update(*state, *changed);
    save_monitors(*state, monitors_snapshot(*state));
    return serialize_monitors(monitors_snapshot(*state));
}

}  // namespace

void register_monitor_commands(CommandTable& table) {
    table.add("list_monitors", CommandMode::Sync, list_monitors);
    table.add("remove_monitor", CommandMode::Sync, remove_monitor);
    table.add("toggle_monitor", CommandMode::Sync, toggle_monitor);
}

}  // namespace lumivex
