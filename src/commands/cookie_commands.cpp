// login_state, save_cookie and clear_cookie.
#include "commands/all_commands.hpp"
#include "douyin/cookie.hpp"
#include "state/app_state.hpp"
#include "state/login_state.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace {

// Both fields come from one copy of the settings, so the cookie and its saved time in the answer
// always belong together.
Result<std::string> login_state(const std::shared_ptr<AppState>& state, const Args&) {
    const Config cfg = config_snapshot(*state);
    return login_state_json(cfg.cookie, cfg.cookieSavedAt);
}

// These two change the settings in memory first and write the file afterwards; a failed write
// keeps the change in memory.
Result<std::string> save_cookie(const std::shared_ptr<AppState>& state, const Args& args) {
    // The cookie is cleaned before the empty check, so text that cleans down to nothing is refused
    // with "Cookie 为空" and the settings stay untouched.
    const std::string cleaned = normalize_cookie(args.text("cookie"), "");
    if (cleaned.empty()) return err("Cookie 为空");
    // The time is taken once, outside the update, so the stored value and the answer carry the
    // same text.
    const std::string saved_at = now_text();
    const auto saved = update_config(*state, [&](Config& c) {
        c.cookie = cleaned;
        c.cookieSavedAt = saved_at;
    });
    if (!saved) return err(saved.error());
    // Reached only when the update succeeded; a failed one answers its error and leaves the guest
    // cookie cache alone.
    reset_ttwid(*state);
    return login_state_json(cleaned, saved_at);
}

Result<std::string> clear_cookie(const std::shared_ptr<AppState>& state, const Args&) {
    const auto saved = update_config(*state, [](Config& c) {
        c.cookie.clear();
        c.cookieSavedAt.clear();
    });
    if (!saved) return err(saved.error());
    reset_ttwid(*state);
    // The answer is JSON null rather than a login state, as no cookie is left.
    return std::string("null");
}

}  // namespace

void register_cookie_commands(CommandTable& table) {
    // A sync reader of the settings, so it still waits behind an earlier ordered save_cookie or
    // clear_cookie.
    table.add("login_state", CommandMode::Sync, reads(stored::kSettings), login_state);
    table.add("save_cookie", CommandMode::Ordered, writes(stored::kSettings), save_cookie);
    table.add("clear_cookie", CommandMode::Ordered, writes(stored::kSettings), clear_cookie);
}

}  // namespace lumivex
