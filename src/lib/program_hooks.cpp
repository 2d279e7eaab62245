#include "lib/program_hooks.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/app.hpp"
#include "lib/setup.hpp"
#include "lib/shutdown.hpp"

namespace lumivex {

ShellHooks program_hooks(App& app) {
    ShellHooks hooks;
    hooks.setup = [&app] { setup_app(app); };
    hooks.commands = [&app] { return app.commands(); };
    hooks.window_event = [&app](std::string_view label, WindowEvent event) {
        on_main_window_event(app, label, event);
    };
    hooks.exit_requested = [&app](ExitRequest& request) { on_exit_requested(app, request); };
    return hooks;
}

void end_process(int code) {
    // Not fflush(nullptr): a thread blocked reading standard input holds its lock.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace lumivex
