#include "commands/all_commands.hpp"

namespace lumivex {

// The live site's commands (room lookup).
void register_room_commands(CommandTable&) {}

}  // namespace lumivex
