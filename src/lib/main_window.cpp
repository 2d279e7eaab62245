#include "lib/main_window.hpp"

#include <fmt/format.h>

#include "lib/app.hpp"
#include "lib/app_texts.hpp"
#include "lib/identity.hpp"
#include "monitor/monitor_loop.hpp"
#include "runtime/runtime.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

WindowSpec main_window_spec() {
    WindowSpec spec;
    spec.label = kMainWindowLabel;
    spec.url = "index.html";
    spec.role = WindowRole::main_page();
    spec.title = main_window_title(app_version());
    spec.width = 1240;
    spec.height = 800;
    spec.min_width = 1040;
    spec.min_height = 660;
    return spec;  // no position: centred on the screen
}

}  // namespace

Status open_main_window(App& app) {
    if (!app.main_window_opened.exchange(true)) {
        if (Status built = app.shell().build_window(main_window_spec()); !built) {
            return err(fmt::format(fmt::runtime(texts::kMainWindowFailed), built.error()));
        }
        if (std::shared_ptr<AppState> state = app.state()) {
            (void)app.runtime().spawn([state] { monitor_loop(state); });
        }
    }
    Shell& shell = app.shell();
    if (shell.has_window(kMainWindowLabel)) {
        (void)shell.show_window(kMainWindowLabel);
        (void)shell.unminimize_window(kMainWindowLabel);
        (void)shell.focus_window(kMainWindowLabel);
    }
    return {};
}

}  // namespace lumivex
