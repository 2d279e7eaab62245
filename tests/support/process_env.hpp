// The environment for a program a test starts: this process's own, with some entries replaced.
#pragma once

#include <string>
#include <vector>

namespace lumivex::test {

// This process's environment with the given NAME=value entries (which win over inherited ones).
std::vector<std::string> environment_with(const std::vector<std::string>& extra_env);

}  // namespace lumivex::test
