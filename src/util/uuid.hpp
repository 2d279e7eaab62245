// Random (version 4) UUIDs, lower-case and hyphenated, for task and monitor ids.
// Made by the system's generator (platform/posix/, platform/windows/).
#pragma once

#include <string>

namespace lumivex {

std::string new_uuid_v4();

}  // namespace lumivex
