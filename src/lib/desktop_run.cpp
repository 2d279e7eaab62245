#include "lib/desktop_run.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/app.hpp"
#include "lib/identity.hpp"
#include "lib/setup.hpp"
#include "lib/shutdown.hpp"
#include "platform/process_signals.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "state/paths.hpp"

namespace lumivex {

namespace {

constexpr const char* kNoDisplay =
    "lumivex: no display to open a window on (DISPLAY / WAYLAND_DISPLAY unset or unreachable).\n"
    "  Under a virtual display:         xvfb-run -a ./build/lumivex\n"
    "  The program without windows:     ./build/lumivex-headless   (JSON lines on stdin/stdout)\n";

}  // namespace

void run() {
    platform::ignore_broken_pipes();
    set_time_scale_from_env();
    AppContext context{std::string(kProductName), kBundleId, &embedded::page_files, &embedded::icon_files};
    auto shell = GtkShell::create(std::move(context));
    if (!shell) {
        std::fputs(kNoDisplay, stderr);
        std::exit(1);
    }
    // Both live until the process ends: a job that never ends must not hold the exit, so nothing
    // joins the runtime's tasks.
    auto* runtime = new Runtime;
    auto* app = new App(*shell, *runtime);
    GtkShell::Hooks hooks;
    hooks.setup = [app] { setup_app(*app); };
    hooks.commands = [app] { return app->commands(); };
    hooks.window_event = [app](std::string_view label, WindowEvent event) {
        on_main_window_event(*app, label, event);
    };
    hooks.exit_requested = [app](ExitRequest& request) { on_exit_requested(*app, request); };
    const int code = (*shell)->run(std::move(hooks));
    // Not fflush(nullptr): a thread blocked reading standard input holds its lock.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace lumivex
