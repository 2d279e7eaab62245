// lumivex-headless: the program without windows. Commands come from standard input, answers and
// events go to standard output (see HeadlessShell). The end of the input, or a request to end
// (SIGTERM, SIGINT, SIGHUP), ends it through the normal exit path: running jobs are told to stop
// and finish their files first.
#include <cstdio>

#include "commands/all_commands.hpp"
#include "lib/debug_hook.hpp"
#include "lib/shutdown.hpp"
#include "monitor/monitor_loop.hpp"
#include "platform/input_lines.hpp"
#include "platform/process_signals.hpp"
#include "platform/standard_streams.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless/headless_shell.hpp"
#include "state/app_state.hpp"

int main() {
    using namespace lumivex;
    // A reader of the output that goes away must not end the program before its exit path.
    platform::ignore_broken_pipes();
    // Answers are UTF-8 lines ending in LF on every system.
    platform::use_binary_standard_streams();
    set_time_scale_from_env();
    auto input = platform::InputLines::open();
    if (!input) {
        std::fprintf(stderr, "lumivex-headless: %s\n", input.error().c_str());
        return 1;
    }
    platform::InputLines& lines = **input;
    const auto exit_requests = platform::ExitRequests::watch([&lines] { lines.end(); });
    if (!exit_requests) {
        std::fprintf(stderr, "lumivex-headless: %s\n", exit_requests.error().c_str());
        return 1;
    }
    Runtime runtime;
    auto shell = std::make_shared<HeadlessShell>(stdout);
    {
        auto state = AppState::create(shell, runtime);
        auto table = build_command_table(state);
        start_debug_hook(state);
        // Without a main window to wait for, the monitor starts at once: a complete recorder.
        (void)runtime.spawn([state] { monitor_loop(state); });
        // This thread is the shell's UI thread: synchronous commands run here, one by one.
        while (const auto line = lines.next()) shell->handle_line(*line, *table);
        stop_running_jobs_and_wait(*state);
    }
    runtime.join_all();
    return 0;
}
