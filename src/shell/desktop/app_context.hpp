// What the program tells a desktop shell about itself before the shell runs, and the hooks the shell
// calls back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "shell/desktop/embedded_files.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

struct AppContext {
    std::string name;                    // "Lumivex": the title of a dialog that has none
    std::string id;                      // "com.orvath.lumivex": the program's name towards the desktop
    const EmbeddedSet* page = nullptr;   // served as the program's own pages
    const EmbeddedSet* icons = nullptr;  // the windows' icons (PNG)
    // The live site's root address, read once at start: the program's page names it, and a
    // product-scan page speaks for its room only on it.
    std::string site_root;
};

// Hooks of the program, all called on the shell's UI thread.
struct ShellHooks {
    std::function<void()> setup;  // once, when the event loop has started
    // The command table, null until setup has built it.
    std::function<std::shared_ptr<const CommandTable>()> commands;
    std::function<void(std::string_view label, WindowEvent event)> window_event;
    std::function<void(ExitRequest& request)> exit_requested;
};

}  // namespace lumivex
