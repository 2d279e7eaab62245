// The desktop shell on GTK 3 and WebKitGTK 4.1: windows by label with their web views, the
// program's own pages from the lumivex:// scheme, the bridge from the pages to the command table
// (with the access rule of the table), events to the program's pages, the dialog facility, and the
// event loop with its exit control.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "shell/desktop/app_context.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

struct GtkShellCore;

class GtkShell : public Shell {
public:
    using Hooks = ShellHooks;

    // Opens the display and sets up the web context; fails when there is no display to open.
    static Result<std::shared_ptr<GtkShell>> create(AppContext context);
    ~GtkShell() override;

    // Runs the event loop until an exit goes ahead; returns its exit code. SIGTERM, SIGINT and
    // SIGHUP close the main window as the user would (or ask for an exit when there is none).
    int run(Hooks hooks);

    bool emit(std::string_view event, std::string_view payload_json) override;
    Status build_window(const WindowSpec& spec) override;
    bool has_window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    Status close_window(std::string_view label) override;
    Status show_window(std::string_view label) override;
    Status unminimize_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status eval_script(std::string_view label, std::string_view script) override;
    Result<PageAddress> window_address(std::string_view label) override;
    Result<std::vector<WebCookie>> window_cookies(std::string_view label, std::string_view url) override;
    void request_exit(int code) override;

private:
    explicit GtkShell(std::unique_ptr<GtkShellCore> core);
    std::unique_ptr<GtkShellCore> core_;
};

}  // namespace lumivex
