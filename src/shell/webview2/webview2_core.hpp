// The WebView2 shell's state and its UI-thread operations, shared by the files of the backend.
// Every member is used on the UI thread only, except `ui`.
#pragma once

#include "shell/webview2/webview2_sdk.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop/dialog_options.hpp"
#include "shell/desktop/page_calls.hpp"
#include "shell/desktop/page_files.hpp"
#include "shell/desktop/script_runs.hpp"
#include "shell/desktop/ui_thread.hpp"
#include "shell/webview2/com.hpp"
#include "shell/webview2/webview2_loader.hpp"
#include "shell/webview2/webview2_shell.hpp"

namespace lumivex {

class WebView2TestHook;

// The origin the program's own pages are served under: a name that never resolves, answered by
// the shell itself before any request could leave.
inline constexpr std::string_view kAppOrigin = "https://lumivex.invalid";

struct WvWindow {
    std::string label;
    WindowSpec spec;
    std::string uri;  // where its web view is led when made
    HWND hwnd = nullptr;
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> view;  // null until the controller is made, and while it is made anew
    // scheme://host[:port] of the document shown now, taken when its content began to load, so a
    // page that is only being navigated to never speaks for the one still shown.
    std::string committed_origin;
    std::uint64_t document = 0;           // counts the documents shown; an answer goes to its own only
    std::vector<PageListener> listeners;  // of the document shown now

    ScriptRuns evaluations;  // in the document shown now

    // Work waiting for the web view: run with true once it exists, with false when it never will.
    std::vector<std::function<void(bool)>> waiting;
    // The build's answer, until it is given: the web view exists, or the window failed or went.
    std::function<void(Status)> building;
    // Given to its caller: its web view exists. A window whose build failed was never anybody's.
    bool built = false;
};

struct WebView2Core {
    WebView2Core(AppContext context, WebView2Loader loader);
    ~WebView2Core();

    UiThread ui;
    AppContext app;
    PageOrigins origins;  // the program's pages and the live site
    WebView2Loader loader;
    ShellHooks hooks;
    HWND queue_window = nullptr;  // message-only: wakes the loop for the UI thread's queue
    Com<ICoreWebView2Environment> environment;
    bool environment_failed = false;
    std::vector<std::function<void(bool)>> waiting_for_environment;
    std::map<std::string, std::unique_ptr<WvWindow>, std::less<>> windows;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<WebView2TestHook> test_hook;
    std::map<std::string, std::string, std::less<>> page_cache;  // decompressed page files
    std::uint64_t next_event_id = 1;
    int exit_code = 0;

    WvWindow* find(std::string_view label);
    WvWindow* find(HWND hwnd);

    // The environment (webview2_environment.cpp): created once; `then` runs when it exists (true)
    // or has failed (false).
    void start_environment();
    void when_environment(std::function<void(bool)> then);
    void environment_ready(Com<ICoreWebView2Environment> created, HRESULT hr);
    // Tells the user that the runtime is missing or unusable, or older than the program needs.
    void tell_runtime_missing(const std::string& detail);
    void tell_runtime_too_old(const std::string& version);
    void tell_user(const std::string& message, const char* title);

    // Windows (webview2_windows.cpp). `done` is called once the web view exists or has failed,
    // however long the runtime takes to make it.
    void build(const WindowSpec& spec, std::function<void(Status)> done);
    void make_view(const std::string& label);
    void view_made(const std::string& label, HRESULT hr, Com<ICoreWebView2Controller> controller);
    void view_failed(const std::string& label, const std::string& why);
    void add_scripts(const std::string& label, std::vector<std::string> scripts, std::function<void()> then);
    void install_handlers(WvWindow& w);
    // After the runtime's report that a process of the window's web view has ended.
    void process_failed(const std::string& label, const Com<ICoreWebView2>& view,
                        COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    Status build_from_task(const WindowSpec& spec);
    // Runs `f` with the window's web view once it exists; with an error when the window is gone
    // or its web view never came.
    void with_view(std::string_view label, std::function<void(Result<WvWindow*>)> f);
    Status close(std::string_view label);
    void user_close(std::string_view label);
    void discard(std::string_view label);
    void on_destroyed(WvWindow& w);
    void exit_request(std::optional<int> code);
    void open_in_browser(const WvWindow& w, const std::string& uri);
    void on_content_loading(WvWindow& w);

    // The bridge (webview2_bridge.cpp).
    void on_message(WvWindow& w, ICoreWebView2WebMessageReceivedEventArgs* args);
    // Who the window's page speaks for.
    Caller caller_of(const WvWindow& w) const;
    // Posts a message to the page the window shows now, as the bridge script reads it.
    void put_message(WvWindow& w, const std::string& message);
    void deliver(std::string_view event, std::string_view payload_json);

    // Scripts (webview2_scripts.cpp).
    void evaluate(WvWindow& w, const std::string& script, std::function<void(Result<std::string>)> done);
    Status eval_from_task(std::string_view label, std::string_view script);

    // The program's own pages (webview2_pages.cpp).
    void serve(WvWindow& w, ICoreWebView2WebResourceRequestedEventArgs* args);
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace lumivex
