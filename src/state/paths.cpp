#include "state/paths.hpp"

#include "platform/platform.hpp"

namespace lumivex {

std::filesystem::path app_data_dir() {
    const auto base = platform::user_data_base_dir();
    std::filesystem::path dir = base ? *base / kBundleId : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path config_path() { return app_data_dir() / "config.json"; }
std::filesystem::path monitors_path() { return app_data_dir() / "monitors.json"; }
std::filesystem::path agent_log_path() { return app_data_dir() / "agent.log"; }

std::optional<std::filesystem::path> exe_dir() {
    const auto exe = platform::executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

std::string default_out_dir() {
    const auto base = exe_dir();
    const std::filesystem::path dir = (base ? *base : app_data_dir()) / "down";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return platform::path_text(dir);
}

}  // namespace lumivex
