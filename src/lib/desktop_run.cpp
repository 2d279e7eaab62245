#include "lib/desktop_run.hpp"

#include <cstdio>
#include <cstdlib>

#include "douyin/site.hpp"
#include "lib/app.hpp"
#include "lib/identity.hpp"
#include "lib/program_hooks.hpp"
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
    AppContext context{std::string(kProductName), kBundleId, &embedded::page_files, &embedded::icon_files,
                       live_site().root};
    auto shell = GtkShell::create(std::move(context));
    if (!shell) {
        std::fputs(kNoDisplay, stderr);
        std::exit(1);
    }
    // Both live until the process ends (end_process).
    auto* runtime = new Runtime;
    auto* app = new App(*shell, *runtime);
    end_process((*shell)->run(program_hooks(*app)));
}

}  // namespace lumivex
