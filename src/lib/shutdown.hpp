// The graceful end of the program: no new work, every running job told to stop, and a bounded
// wait for them to end. Closing the desktop program's main window ends the program this way.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell_api/shell.hpp"

namespace lumivex {

class App;
struct AppState;

// Tells each of the jobs to stop (one that has ended already is skipped), then checks every
// 0.5 s, at most 60 times, the first check after the first pause, until none runs.
void stop_jobs_and_wait(AppState& state, const std::vector<std::string>& ids);

// Sets the shutting-down flag and stops and waits for every running job (when there is any).
void stop_running_jobs_and_wait(AppState& state);

// The window-event listener: a close request of the window "main" begins the shutdown and closes
// every other window; every other event is ignored. The main window itself then closes.
void on_main_window_event(App& app, std::string_view label, WindowEvent event);

// The exit handler: while jobs run, the first exit request is held back and graceful_shutdown
// started; every later one, and any with nothing running, goes ahead.
void on_exit_requested(App& app, ExitRequest& request);

// Stops the held-back jobs, waits for the running-task map to empty (30 s at most), then asks the
// shell to exit with code 0.
void graceful_shutdown(App& app, const std::vector<std::string>& held_back,
                       const std::shared_ptr<AppState>& state);

}  // namespace lumivex
