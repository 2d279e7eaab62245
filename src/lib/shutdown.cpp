#include "lib/shutdown.hpp"

#include "lib/app.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

void stop_jobs_and_wait(AppState& state, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) (void)stop_running_task(state, id);  // "任务未在运行": ended already
    for (int check = 0; check < 60; ++check) {
        sleep_for(std::chrono::milliseconds(500));
        if (!any_task_running(state)) break;
    }
}

void stop_running_jobs_and_wait(AppState& state) {
    state.shutting_down.set();
    const std::vector<std::string> ids = running_task_ids(state);
    if (!ids.empty()) stop_jobs_and_wait(state, ids);
}

void on_main_window_event(App& app, std::string_view label, WindowEvent event) {
    if (event != WindowEvent::CloseRequested || label != kMainWindowLabel) return;
    if (const std::shared_ptr<AppState> state = app.state()) state->shutting_down.set();
    Shell& shell = app.shell();
    for (const std::string& other : shell.window_labels()) {
        if (other != kMainWindowLabel) (void)shell.close_window(other);
    }
}

void on_exit_requested(App& app, ExitRequest& request) {
    if (app.quitting.load()) return;
    const std::shared_ptr<AppState> state = app.state();
    if (!state) return;
    std::vector<std::string> held_back = running_task_ids(*state);
    if (held_back.empty()) return;
    request.prevent_exit();
    app.quitting.store(true);
    state->shutting_down.set();
    const Status started = app.runtime().spawn(
        [&app, held_back = std::move(held_back), state] { graceful_shutdown(app, held_back, state); });
    // Nothing would ever end the program: let this exit go ahead after all.
    if (!started) request.prevented = false;
}

void graceful_shutdown(App& app, const std::vector<std::string>& held_back,
                       const std::shared_ptr<AppState>& state) {
    stop_jobs_and_wait(*state, held_back);
    app.shell().request_exit(0);
}

}  // namespace lumivex
