// What a desktop shell calls back in the program: its setup, its command table, its window-event
// listener and its exit handler; and the end of the process once the shell's loop has ended.
#pragma once

#include "shell/desktop/app_context.hpp"

namespace lumivex {

class App;

ShellHooks program_hooks(App& app);

// Ends the process with that code without running destructors: a job that never ends must not
// hold the exit, so nothing joins the runtime's tasks.
[[noreturn]] void end_process(int code);

}  // namespace lumivex
