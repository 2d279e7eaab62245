#include "lib/setup.hpp"

#include <chrono>
#include <cstdio>

#include "ffmpeg/tool_lookup.hpp"
#include "lib/app.hpp"
#include "lib/debug_hook.hpp"
#include "lib/main_window.hpp"
#include "runtime/runtime.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

Ticks ticks_of(fs::file_time_type t) { return std::chrono::floor<Ticks>(t.time_since_epoch()); }

// Without its main window the program would run on with nothing to show: say why and end.
void give_up_without_window(App& app, const std::string& why) {
    std::fprintf(stderr, "lumivex: %s\n", why.c_str());
    app.shell().request_exit(1);
}

}  // namespace

bool temp_entry_expired(fs::file_time_type written, fs::file_time_type now) {
    const Ticks w = ticks_of(written);
    const Ticks n = ticks_of(now);
    return w > n || n - w >= std::chrono::seconds(3601);
}

void clean_temp_dir(const fs::path& dir, fs::file_time_type now) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const fs::directory_entry& entry : it) {
        std::error_code entry_ec;
        const fs::file_time_type written = entry.last_write_time(entry_ec);
        if (entry_ec || !temp_entry_expired(written, now)) continue;
        if (fs::is_directory(entry.path(), entry_ec)) {
            fs::remove_all(entry.path(), entry_ec);
        } else {
            fs::remove(entry.path(), entry_ec);
        }
    }
}

void setup_app(App& app) {
    const std::shared_ptr<AppState> state = app.manage(AppState::create(app.shell_ptr(), app.runtime()));
    clean_temp_dir(temp_dir(), fs::file_time_type::clock::now());
    start_debug_hook(state);
    const Status started = app.runtime().spawn([&app] {
        if (Status opened = open_main_window(app); !opened) give_up_without_window(app, opened.error());
    });
    if (!started) give_up_without_window(app, started.error());
}

}  // namespace lumivex
