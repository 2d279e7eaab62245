// The one application state of the process, shared by every command and background task. Each
// mutable part sits behind its own mutex: take it only to copy or change, never two at once, and
// never send an event or write a file while holding one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/http_client.hpp"
#include "runtime/waitable.hpp"
#include "state/config.hpp"
#include "state/monitor_list.hpp"
#include "state/product_report.hpp"
#include "state/running_tasks.hpp"
#include "state/stored_file.hpp"
#include "state/task_list.hpp"

namespace lumivex {

class Runtime;
class Shell;

struct AppState {
    // Builds the state: both HTTP clients, the settings read from config.json (defaults when it
    // is missing or rejected) with the load-time repairs, and the monitor list from monitors.json.
    // Never fails and writes nothing.
    static std::shared_ptr<AppState> create(std::shared_ptr<Shell> app, Runtime& runtime);

    AppState(std::shared_ptr<Shell> app, Runtime& runtime);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    std::shared_ptr<Shell> app;
    Runtime& runtime;

    HttpClient http;           // the live site: 25 s per request, 12 s to connect
    HttpClient http_download;  // downloads: 20 s to connect, no limit on the whole request, but
                               // under 1 KB/s for 30 s fails

    std::mutex config_mu;
    Config config;

    TaskList tasks;  // newest first, with its own mutex

    MonitorList monitors;  // newest first, with its own mutex and monitors.json
    // Held for a whole monitor check pass (never with another lock), so passes never overlap.
    std::mutex monitor_pass_mu;

    std::mutex running_mu;
    std::unordered_map<std::string, TaskControl> running;

    std::mutex ttwid_mu;
    std::string ttwid;  // the live site's cached guest cookie

    std::mutex products_mu;
    std::unordered_map<std::string, ProductState> products;
    std::atomic<std::uint64_t> scan_windows_opened{0};  // numbers the product-scan windows' labels

    std::atomic<bool> downloading{false};
    // Set once when the program begins to end. Long pauses wait on it so that they never hold
    // the exit, and a job registered after it was set is stopped at once.
    Latch shutting_down;

    StoredFile config_file{"config.json", file_modes::kOwnerOnly};  // holds the account cookie: owner only
};

// A full copy of the current settings.
Config config_snapshot(AppState& state);

// Writes config.json in its pretty form; the error is the system's text. Touches no settings.
// Changes of the settings go through update_config, which never lets the file fall behind.
Status save_config_file(AppState& state, const Config& config);

// What a settings change does in memory when config.json cannot be written.
enum class ConfigChange {
    kept_when_unsaved,  // the change is made in memory first and stays (it goes to disk later)
    only_when_saved,    // the settings in memory change only once the file holds them
};

// Changes the settings with `edit` and writes config.json with the result, one change and its
// write at a time, so no change is lost and the file always holds the newest settings. The edit
// runs on the record under the settings lock. The result is the record after this edit, or the
// write's error text.
Result<Config> update_config(AppState& state, const std::function<void(Config&)>& edit,
                             ConfigChange change = ConfigChange::kept_when_unsaved);

// Empties the cached guest cookie, so the next live-site request fetches a fresh one.
void reset_ttwid(AppState& state);

}  // namespace lumivex
