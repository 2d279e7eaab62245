// The GTK shell's state and its UI-thread operations, shared by the files of the backend. Every
// member is used on the UI thread only, except `ui`.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/dialog_options.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace lumivex {

class TestHook;

// The scheme and host of the program's own pages.
inline constexpr std::string_view kAppScheme = "lumivex";
inline constexpr std::string_view kAppOrigin = "lumivex://app";

struct WebWindow {
    struct Listener {
        std::string event;
        std::uint64_t id;
        std::uint64_t handler;  // the page's callback id
    };

    std::string label;
    GtkWidget* toplevel = nullptr;  // a GtkWindow, or a GtkOffscreenWindow for a hidden one
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool offscreen = false;
    bool app_page = false;
    // scheme://host[:port] of the document the view shows now, taken when it was committed, so a
    // page that is only being navigated to never speaks for the one still shown.
    std::string committed_origin;
    std::vector<Listener> listeners;  // of the document shown now
    GtkShellCore* core = nullptr;
};

struct GtkShellCore {
    explicit GtkShellCore(AppContext context);
    ~GtkShellCore();

    UiThread ui;
    AppContext app;
    GtkShell::Hooks hooks;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<TestHook> test_hook;
    std::map<std::string, GBytes*, std::less<>> page_cache;  // decompressed page files
    std::uint64_t next_event_id = 1;
    int exit_code = 0;

    WebWindow* find(std::string_view label);
    WebWindow* find(WebKitWebView* view);

    // Windows (gtk_windows.cpp).
    Status build(const WindowSpec& spec);
    // Tells the program of the close request, then destroys the window.
    Status close(std::string_view label);
    void on_committed(WebWindow& w);
    void on_destroyed(WebWindow* w);
    void exit_request(std::optional<int> code);

    // The bridge (gtk_bridge.cpp).
    void on_message(WebWindow& w, JSCValue* message, WebKitScriptMessageReply* reply);
    // Who the window's page speaks for, as refused_call takes it.
    std::string origin_of(const WebWindow& w) const;
    void deliver(std::string_view event, std::string_view payload_json);

    // The lumivex:// scheme (page_scheme.cpp).
    void serve(WebKitURISchemeRequest* request);
};

// "scheme://host[:port]" of an address, empty when it has none.
std::string origin_of_uri(const char* uri);

// The bridge script injected before the page's own scripts.
std::string bridge_script();

}  // namespace lumivex
