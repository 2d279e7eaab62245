// lumivex-headless: the program without windows. Commands come from standard input, answers and
// events go to standard output (see HeadlessShell); the end of input ends it through the normal
// exit path.
#include <iostream>
#include <string>

#include "commands/all_commands.hpp"
#include "lib/debug_hook.hpp"
#include "lib/shutdown.hpp"
#include "monitor/monitor_loop.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless/headless_shell.hpp"
#include "state/app_state.hpp"

int main() {
    using namespace lumivex;
    set_time_scale_from_env();
    Runtime runtime;
    auto shell = std::make_shared<HeadlessShell>(stdout);
    {
        auto state = AppState::create(shell, runtime);
        auto table = build_command_table(state);
        start_debug_hook(state);
        // Without a main window to wait for, the monitor starts at once: a complete recorder.
        (void)runtime.spawn([state] { monitor_loop(state); });
        // This thread is the shell's UI thread: synchronous commands run here, one by one.
        std::string line;
        while (std::getline(std::cin, line)) shell->handle_line(line, *table);
        stop_running_jobs_and_wait(*state);
    }
    runtime.join_all();
    return 0;
}
