// The fake tool (fake_tool_main.cpp, the program lumivex-fake-tool) set up to stand in for a
// program under any name: a copy of it with the script it follows beside it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumivex::test {

// Copies the fake tool to `dir`/`name` plus the executable suffix and writes `script` beside it;
// the copy's path. `name` has no dot (the script's name is the program's with ".script").
std::filesystem::path install_fake_tool(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view script);

// A script's "pid" line: the tool writes its process id to `file` (whole, never half a number).
std::string pid_line(const std::filesystem::path& file);

// Waits up to `timeout` for that file; the pid in it, or -1 when it did not come in time.
int wait_for_pid(const std::filesystem::path& file,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace lumivex::test
