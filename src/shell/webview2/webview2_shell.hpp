// The desktop shell on Windows: Win32 windows by label, each with a WebView2 web view of one
// environment for the process; the program's own pages served from the embedded files under an
// origin of their own, the bridge by web messages (the caller named from each message's source and
// the document's committed address, with the access rule of the command table), events to the
// program's pages, the native dialogs, and the message loop with its exit control. A web view
// follows its window (position, focus, a minimised window) and comes back when a process of the
// runtime's ends under it. The runtime's loader, WebView2Loader.dll, is loaded from the program's
// own folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop/app_context.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

struct WebView2Core;

class WebView2Shell : public Shell {
public:
    using Hooks = ShellHooks;

    // Loads the runtime's loader and asks it for the installed runtime; without one, or with one
    // older than the program needs, it tells the user where to get it and fails, before anything
    // else has happened. Then starts creating the process's one web-view environment.
    static Result<std::shared_ptr<WebView2Shell>> create(AppContext context);
    ~WebView2Shell() override;

    // Runs the message loop until an exit goes ahead; returns its exit code. Setup runs once the
    // environment exists; when it cannot be created the user is told so and the code is 1. A
    // closed console, a log-off or a shutdown close the main window as the user would.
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
    explicit WebView2Shell(std::unique_ptr<WebView2Core> core);
    std::unique_ptr<WebView2Core> core_;
};

}  // namespace lumivex
