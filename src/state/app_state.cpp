#include "state/app_state.hpp"

#include "util/text.hpp"

namespace lumivex {

namespace {

using std::chrono::milliseconds;

HttpClientOptions site_client_options() {
    HttpClientOptions o;
    o.default_user_agent = std::string(kDefaultUserAgent);
    o.total_timeout = milliseconds(25'000);
    o.connect_timeout = milliseconds(12'000);
    return o;
}

HttpClientOptions download_client_options() {
    HttpClientOptions o;
    o.default_user_agent = std::string(kDefaultUserAgent);
    o.connect_timeout = milliseconds(20'000);
    // No limit on the whole request, but a source that stalls (under 1 KB/s for 30 s) is given up.
    o.low_speed = LowSpeedLimit{1024, std::chrono::seconds(30)};
    return o;
}

// The settings from config.json, or the defaults when it is missing, unreadable or rejected.
Config load_config(StoredFile& file) {
    const auto text = file.load();
    if (!text) return Config{};
    Result<Config> read = is_valid_utf8(*text) ? parse_config_text(*text) : Result<Config>(err("not UTF-8"));
    if (!read) {
        file.mark_rejected();
        return Config{};
    }
    return std::move(*read);
}

}  // namespace

AppState::AppState(std::shared_ptr<Shell> app_, Runtime& runtime_)
    : app(std::move(app_)),
      runtime(runtime_),
      http(site_client_options()),
      http_download(download_client_options()) {}

std::shared_ptr<AppState> AppState::create(std::shared_ptr<Shell> app, Runtime& runtime) {
    auto state = std::make_shared<AppState>(std::move(app), runtime);
    state->config_file.remove_stale_temporaries();
    state->config = load_config(state->config_file);
    repair_loaded_config(state->config);
    state->monitors.load();
    return state;
}

Config config_snapshot(AppState& state) {
    std::lock_guard lock(state.config_mu);
    return state.config;
}

Status save_config_file(AppState& state, const Config& config) {
    return state.config_file.replace(config_to_pretty_json(config));
}

Result<Config> update_config(AppState& state, const std::function<void(Config&)>& edit, ConfigChange change) {
    // One change and its write at a time: each takes the settings as the change before it left
    // them, so none is lost and the file never goes back to older settings.
    const auto turn = state.config_file.turn();
    Config next;
    {
        std::lock_guard lock(state.config_mu);
        if (change == ConfigChange::kept_when_unsaved) {
            edit(state.config);
            next = state.config;
        } else {
            next = state.config;
            edit(next);
        }
    }
    if (Status written = save_config_file(state, next); !written) return err(written.error());
    if (change == ConfigChange::only_when_saved) {
        std::lock_guard lock(state.config_mu);
        state.config = next;
    }
    return next;
}

void reset_ttwid(AppState& state) {
    std::lock_guard lock(state.ttwid_mu);
    state.ttwid.clear();
}

}  // namespace lumivex
