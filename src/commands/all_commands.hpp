// Builds the program's command table: every command family binds its own commands.
#pragma once

#include <memory>

#include "commands/command_table.hpp"

namespace lumivex {

void register_settings_commands(CommandTable& table);
void register_task_commands(CommandTable& table);
void register_monitor_commands(CommandTable& table);
void register_cookie_commands(CommandTable& table);
void register_path_commands(CommandTable& table);
void register_ffmpeg_commands(CommandTable& table);
void register_room_commands(CommandTable& table);
void register_login_commands(CommandTable& table);
void register_record_commands(CommandTable& table);

std::unique_ptr<CommandTable> build_command_table(std::shared_ptr<AppState> state);

}  // namespace lumivex
