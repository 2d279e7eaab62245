// get_config, save_config and app_info.
#include "commands/all_commands.hpp"
#include "platform/platform.hpp"
#include "state/app_state.hpp"
#include "state/paths.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace {

// Reported by app_info as soft_name.
constexpr const char* kSoftName = "Lumivex";

Result<std::string> get_config(const std::shared_ptr<AppState>& state, const Args&) {
    return serialize_config(config_snapshot(*state));
}

Result<std::string> save_config(const std::shared_ptr<AppState>& state, const Args& args) {
    // A bad "cfg" record throws ArgsError here, before any setting is changed.
    Config cfg = args.record<Config>("cfg", read_config);
    // The record is completed before saving: a blank or whitespace-only out dir becomes the
    // default, an interval of 7 or less becomes 8 (0 or 5 give 8, 9 stays 9), and a cookie without
    // a saved time is stamped now.
    if (trim(cfg.outDir).empty()) cfg.outDir = default_out_dir();
    if (cfg.monitorInterval <= 7) cfg.monitorInterval = 8;
    if (!cfg.cookie.empty() && cfg.cookieSavedAt.empty()) cfg.cookieSavedAt = now_text();

    const auto saved = update_config(
        *state, [&](Config& c) { c = cfg; }, ConfigChange::only_when_saved);
    if (!saved) return err(saved.error());
    reset_ttwid(*state);
    // The answer is the record as completed here, so the page sees the filled-in defaults rather
    // than what it sent.
    return serialize_config(cfg);
}

Result<std::string> app_info(const std::shared_ptr<AppState>& state, const Args&) {
    const Config cfg = config_snapshot(*state);
    const auto exe = platform::executable_path();
    std::string exe_dir_text;
    // exe_dir stays empty when the executable path is not found or has no parent; exe_path is
    // empty only in the first case.
    if (exe && exe->has_parent_path()) exe_dir_text = platform::path_text(exe->parent_path());
    Json info = Json::object();
    info["dataDir"] = platform::path_text(app_data_dir());
    info["defaultOutDir"] = default_out_dir();
    info["exe_dir"] = exe_dir_text;
    info["exe_path"] = exe ? platform::path_text(*exe) : std::string();
    info["outDir"] = cfg.outDir;
    info["soft_name"] = kSoftName;
    info["version"] = LUMIVEX_VERSION;
    return dump_json(info);
}

}  // namespace

void register_settings_commands(CommandTable& table) {
    // These sync readers wait behind an ordered save_config before reading.
    table.add("get_config", CommandMode::Sync, reads(stored::kSettings), get_config);
    table.add("save_config", CommandMode::Ordered, writes(stored::kSettings), save_config);
    table.add("app_info", CommandMode::Sync, reads(stored::kSettings), app_info);
}

}  // namespace lumivex
