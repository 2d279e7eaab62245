// The GTK shell's state and its UI-thread operations, shared by the files of the backend. Every
// member is used on the UI thread only, except `ui`.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop/dialog_options.hpp"
#include "shell/desktop/page_calls.hpp"
#include "shell/desktop/script_runs.hpp"
#include "shell/desktop/ui_thread.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace lumivex {

class GtkTestHook;

// The scheme and host of the program's own pages.
inline constexpr std::string_view kAppScheme = "lumivex";
inline constexpr std::string_view kAppOrigin = "lumivex://app";

struct WebWindow {
    std::string label;
    WindowRole role;
    GtkWidget* toplevel = nullptr;  // a GtkWindow, or a GtkOffscreenWindow for a hidden one
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool offscreen = false;
    std::string channel_world;  // the script world holding the bridge's channel; empty: the page's
    // scheme://host[:port] of the document the view shows now, taken when it was committed, so a
    // page that is only being navigated to never speaks for the one still shown.
    std::string committed_origin;
    std::uint64_t document = 0;           // counts the documents shown; an answer goes to its own only
    std::vector<PageListener> listeners;  // of the document shown now

    ScriptRuns evaluations;  // in the document shown now

    GtkShellCore* core = nullptr;
};

struct GtkShellCore {
    explicit GtkShellCore(AppContext context);
    ~GtkShellCore();

    UiThread ui;
    AppContext app;
    PageOrigins origins;  // the program's pages and the live site
    GtkShell::Hooks hooks;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<GtkTestHook> test_hook;
    std::map<std::string, GBytes*, std::less<>> page_cache;  // decompressed page files
    std::uint64_t next_event_id = 1;
    int exit_code = 0;

    WebWindow* find(std::string_view label);
    WebWindow* find(WebKitWebView* view);

    // Windows (gtk_windows.cpp).
    Status build(const WindowSpec& spec);
    // build() as a task asks for it: waits for the UI thread, bounded by window_timeout
    // (gtk_shell.cpp).
    Status build_from_task(const WindowSpec& spec);
    // Runs a script (or the body of an async function) in the window's main frame; `done` is
    // called once on the UI thread with the value as JSON text ("null" for undefined) or an error,
    // also when the page goes away or the window closes first (gtk_scripts.cpp).
    void evaluate(WebWindow& w, const std::string& script, bool async_function,
                  std::function<void(Result<std::string>)> done);
    // Runs a script in a window's main frame as a task asks for it, and waits until it has run.
    Status eval_from_task(std::string_view label, std::string_view script);
    // Tells the program of the close request, then destroys the window.
    Status close(std::string_view label);
    // Opens a web address in the system's browser (the test hook only notes it).
    void open_in_browser(const WebWindow& w, const char* uri);
    // As the window's close button does.
    void user_close(std::string_view label);
    // Destroys a window its caller never took (a build that timed out), without a close request.
    void discard(std::string_view label);
    void on_committed(WebWindow& w);
    void on_destroyed(WebWindow* w);
    void exit_request(std::optional<int> code);

    // The bridge (gtk_bridge.cpp).
    void on_message(WebWindow& w, WebKitJavascriptResult* message);
    // Who the window's page speaks for.
    Caller caller_of(const WebWindow& w) const;
    // Hands a message to the page the window shows now, as the bridge script reads it.
    void put_message(WebWindow& w, const std::string& message);
    void deliver(std::string_view event, std::string_view payload_json);

    // The lumivex:// scheme (page_scheme.cpp).
    void serve(WebKitURISchemeRequest* request);
};

// "scheme://host[:port]" of an address, empty when it has none.
std::string origin_of_uri(const char* uri);

// The relay of a product-scan window's top frame between its page and the channel.
std::string scan_relay_script();

}  // namespace lumivex
