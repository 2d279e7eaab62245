/*
 * Creates the command table over the shared app state, then has each command family register its
 * own commands into it.
 */
#include "commands/all_commands.hpp"

namespace lumivex {

std::unique_ptr<CommandTable> build_command_table(std::shared_ptr<AppState> state) {
    auto table = std::make_unique<CommandTable>(std::move(state));
    // CommandTable::add keeps entries sorted by name, so lookup does not depend on the order of
    // these calls.
    register_settings_commands(*table);
    register_task_commands(*table);
    register_monitor_commands(*table);
    register_cookie_commands(*table);
    register_path_commands(*table);
    register_ffmpeg_commands(*table);
    register_room_commands(*table);
    register_login_commands(*table);
    register_record_commands(*table);
    return table;
}

}  // namespace lumivex
