// The script that watches a room page for the presented product, built into the program.
#pragma once

#include <string>
#include <string_view>

namespace lumivex {

// The agent script as stored, with its "__RID__" placeholder.
std::string_view agent_script_source();

// The script ready for injection into the room page of `web_rid`. The quoted placeholder becomes
// a JSON string literal of the id, so no id can change what the script does.
std::string agent_script_for(std::string_view web_rid);

}  // namespace lumivex
