// The program's folders and the paths of its files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumivex {

inline constexpr const char* kBundleId = "com.orvath.lumivex";

// The per-user data folder named after the bundle id, "." when the base cannot be resolved.
// Resolved afresh and created (errors ignored) on every call.
std::filesystem::path app_data_dir();

std::filesystem::path config_path();
std::filesystem::path monitors_path();
std::filesystem::path agent_log_path();

// The folder holding the running executable, or none.
std::optional<std::filesystem::path> exe_dir();

// The default folder for recordings: "down" beside the executable (or in the data folder when
// the executable's folder is unknown), created when missing; as text.
std::string default_out_dir();

}  // namespace lumivex
