// Building, sizing, tracking and closing the shell's windows and their web views, and making a
// web view anew when the runtime's browser process has ended.
#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "http/http_client.hpp"
#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/desktop/window_calls.hpp"
#include "shell/webview2/webview2_core.hpp"
#include "shell/webview2/webview2_test_hook.hpp"

namespace lumivex {

const wchar_t* window_class_name();

namespace {

bool is_web_origin(const std::string& origin) {
    return origin.starts_with("http://") || origin.starts_with("https://");
}

int scaled(int logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / 96.0));
}

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

// The outer size of a window whose inner size is given in logical pixels.
SIZE outer_size(HWND hwnd, int width, int height) {
    const UINT dpi = GetDpiForWindow(hwnd);
    RECT r{0, 0, scaled(width, dpi), scaled(height, dpi)};
    AdjustWindowRectExForDpi(&r, kStyle, FALSE, 0, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

// Places it at its position, or centred on the work area of the screen it is on; a window larger
// than that area keeps its title bar on it.
void place(HWND hwnd, const WindowSpec& spec) {
    const SIZE size = outer_size(hwnd, spec.width, spec.height);
    int x = 0;
    int y = 0;
    if (spec.position) {
        const UINT dpi = GetDpiForWindow(hwnd);
        x = scaled(spec.position->x, dpi);
        y = scaled(spec.position->y, dpi);
    } else {
        MONITORINFO m{};
        m.cbSize = sizeof m;
        GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &m);
        x = std::max(m.rcWork.left, m.rcWork.left + ((m.rcWork.right - m.rcWork.left) - size.cx) / 2);
        y = std::max(m.rcWork.top, m.rcWork.top + ((m.rcWork.bottom - m.rcWork.top) - size.cy) / 2);
    }
    SetWindowPos(hwnd, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Whether the runtime renders the view; told only when that changes.
void show_view(WvWindow& w, bool shown) {
    if (!w.controller) return;
    BOOL now = FALSE;
    if (SUCCEEDED(w.controller->get_IsVisible(&now)) && (now != FALSE) == shown) return;
    w.controller->put_IsVisible(shown);
}

void fit_view(WvWindow& w) {
    if (!w.controller) return;
    RECT r{};
    GetClientRect(w.hwnd, &r);
    w.controller->put_Bounds(r);
}

std::string text_of(std::function<HRESULT(LPWSTR*)> get) {
    LPWSTR text = nullptr;
    if (FAILED(get(&text))) return {};
    return take_text(text);
}

}  // namespace

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* c = reinterpret_cast<WebView2Core*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    WvWindow* w = c != nullptr ? c->find(hwnd) : nullptr;
    switch (msg) {
        case WM_SIZE:
            if (w == nullptr) return 0;
            // The view is a child of the runtime's that hears nothing of its window being minimised
            // or restored: it is told, so that a minimised window's page is not rendered.
            if (w->spec.visible) show_view(*w, wparam != SIZE_MINIMIZED);
            if (wparam != SIZE_MINIMIZED) fit_view(*w);
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // The view's own popups (a <select>'s list, a tooltip) open where the window is now.
            if (w != nullptr && w->controller) w->controller->NotifyParentWindowPositionChanged();
            break;
        case WM_ACTIVATE:
            // The keys go to the page once the window is active again, not to the window around it.
            if (w != nullptr && w->controller && LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) {
                w->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                return 0;
            }
            break;
        case WM_GETMINMAXINFO:
            if (w != nullptr && (w->spec.min_width > 0 || w->spec.min_height > 0)) {
                const SIZE min = outer_size(hwnd, w->spec.min_width, w->spec.min_height);
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = {min.cx, min.cy};
            }
            return 0;
        case WM_DPICHANGED: {
            const RECT* r = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            if (w != nullptr && w->controller)
                w->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_CLOSE:
            // The close button, or a close asked for: the program hears of it, then it closes.
            if (w != nullptr) {
                const std::string label = w->label;
                if (c->hooks.window_event) c->hooks.window_event(label, WindowEvent::CloseRequested);
                if ((w = c->find(label)) != nullptr) DestroyWindow(hwnd);
                return 0;
            }
            break;
        case WM_DESTROY:
            if (w != nullptr) c->on_destroyed(*w);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

WvWindow* WebView2Core::find(std::string_view label) {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

WvWindow* WebView2Core::find(HWND hwnd) {
    for (auto& [label, w] : windows) {
        if (w->hwnd == hwnd) return w.get();
    }
    return nullptr;
}

void WebView2Core::build(const WindowSpec& spec, std::function<void(Status)> done) {
    if (spec.label.empty()) return done(err("a window needs a label"));
    if (find(spec.label) != nullptr)
        return done(err(fmt::format("a window labelled {} is open already", spec.label)));
    std::string uri;
    if (spec.app_page()) {
        std::string_view path = spec.url;
        while (path.starts_with('/')) path.remove_prefix(1);
        uri = fmt::format("{}/{}", kAppOrigin, path);
    } else if (is_web_origin(url_origin(spec.url))) {
        uri = spec.url;
    } else {
        return done(err(fmt::format("not a web address: {}", spec.url)));
    }

    auto owned = std::make_unique<WvWindow>();
    WvWindow* w = owned.get();
    w->label = spec.label;
    w->spec = spec;
    w->uri = uri;
    w->hwnd = CreateWindowExW(0, window_class_name(), platform::to_wide(spec.title).c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (w->hwnd == nullptr)
        return done(err(platform::os_error_text(platform::os_error(static_cast<int>(GetLastError())))));
    w->building = std::move(done);
    SetWindowLongPtrW(w->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    windows.emplace(spec.label, std::move(owned));
    place(w->hwnd, spec);
    // A hidden window is never shown, but its view stays "visible": a view marked hidden has its
    // page throttled (the runtime's arguments keep an unshown window's page running too).
    if (spec.visible) ShowWindow(w->hwnd, SW_SHOWNORMAL);

    when_environment([this, label = spec.label](bool ok) {
        WvWindow* w = find(label);
        if (w == nullptr) return;  // closed meanwhile: its build was answered then
        if (!ok) return view_failed(label, "the WebView2 environment could not be created");
        make_view(label);
    });
}

// The runtime answers a controller's creation in its own time, which a cold start (a first run, a
// scanning antivirus) makes long: nothing gives up on it meanwhile.
void WebView2Core::make_view(const std::string& label) {
    WvWindow* w = find(label);
    if (w == nullptr) return;
    auto made = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, label](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
            auto held = Com<ICoreWebView2Controller>::ref(controller);
            ui.post([this, label, hr, held] { view_made(label, hr, held); });
            return S_OK;
        });
    const HRESULT hr = environment->CreateCoreWebView2Controller(w->hwnd, made.get());
    if (FAILED(hr)) ui.post([this, label, hr] { view_made(label, hr, nullptr); });
}

void WebView2Core::view_made(const std::string& label, HRESULT hr, Com<ICoreWebView2Controller> controller) {
    WvWindow* w = find(label);
    if (w == nullptr) {
        if (controller) controller->Close();
        return;
    }
    if (FAILED(hr) || !controller)
        return view_failed(
            label, fmt::format("the web view could not be made (0x{:08x})", static_cast<unsigned>(hr)));
    w->controller = std::move(controller);
    w->controller->get_CoreWebView2(w->view.put());
    if (!w->view) {
        w->controller->Close();
        w->controller = nullptr;
        return view_failed(label, "the web view could not be made");
    }
    // A minimised window's view is not rendered; a hidden one's must be, for its page to run.
    w->controller->put_IsVisible(!w->spec.visible || !IsIconic(w->hwnd));
    fit_view(*w);

    Com<ICoreWebView2Settings> settings;
    w->view->get_Settings(settings.put());
    if (settings) {
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        // alert and confirm are the bridge's; a remote page gets none of the runtime's own dialogs.
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(!w->spec.app_page());
        if (w->spec.app_page()) {
            // The program's page is no browser's: no reload (F5, Ctrl+R), print (Ctrl+P), find or
            // zoom (Ctrl+Plus, Ctrl+wheel) of its own.
            if (auto keys = settings.as<ICoreWebView2Settings3>())
                keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
            settings->put_IsZoomControlEnabled(FALSE);
        }
    }
    install_handlers(*w);
    // Keys go to the page from the start when the window is the active one.
    if (w->spec.visible && GetActiveWindow() == w->hwnd)
        w->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // The scripts go in before the first navigation, which waits for the last of them.
    std::vector<std::string> scripts;
    if (w->spec.app_page()) {
        scripts.push_back(app_page_prelude(app.site_root));
    } else if (w->spec.role.kind == WindowRole::Kind::ProductScan) {
        scripts.push_back(bridge_script());
    }
    // The runtime puts document-created scripts into every frame; this one is the main frame's.
    if (!w->spec.init_script.empty())
        scripts.push_back("if (window === window.top) {\n" + w->spec.init_script + "\n}");
    add_scripts(label, std::move(scripts), [this, label] {
        WvWindow* w = find(label);
        if (w == nullptr || !w->view) return;
        w->view->Navigate(platform::to_wide(w->uri).c_str());
        w->built = true;
        auto waiting = std::move(w->waiting);
        w->waiting.clear();
        if (auto done = std::exchange(w->building, nullptr)) done({});
        for (auto& f : waiting) f(true);
    });
}

// A first build that fails leaves no window behind; a web view made anew that fails takes its
// window with it, the main one as its user would close it (the exit path then runs). The user hears
// of the main one's (an environment that failed has been told of already).
void WebView2Core::view_failed(const std::string& label, const std::string& why) {
    if (label == kMainWindowLabel && environment) tell_runtime_missing(why);
    WvWindow* w = find(label);
    if (w == nullptr) return;
    if (w->built && label == kMainWindowLabel) return user_close(label);
    auto done = std::exchange(w->building, nullptr);
    discard(label);
    if (done) done(err(why));
}

void WebView2Core::add_scripts(const std::string& label, std::vector<std::string> scripts,
                               std::function<void()> then) {
    WvWindow* w = find(label);
    if (scripts.empty() || w == nullptr || !w->view) return then();
    const std::string first = scripts.front();
    scripts.erase(scripts.begin());
    auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [this, label, scripts, then](HRESULT, LPCWSTR) -> HRESULT {
            ui.post([this, label, scripts, then] { add_scripts(label, scripts, then); });
            return S_OK;
        });
    if (FAILED(w->view->AddScriptToExecuteOnDocumentCreated(platform::to_wide(first).c_str(), added.get())))
        ui.post([this, label, scripts, then] { add_scripts(label, scripts, then); });
}

void WebView2Core::install_handlers(WvWindow& w) {
    const std::string label = w.label;
    EventRegistrationToken token;
    w.view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                if (WvWindow* w = find(label)) on_message(*w, args);
                return S_OK;
            })
            .get(),
        &token);
    w.view->add_ContentLoading(
        handler<ICoreWebView2ContentLoadingEventHandler>([this, label](ICoreWebView2*,
                                                                       ICoreWebView2ContentLoadingEventArgs*)
                                                             -> HRESULT {
            if (WvWindow* w = find(label)) on_content_loading(*w);
            return S_OK;
        }).get(),
        &token);
    w.view->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler>(
            [this, label](ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
                if (test_hook && find(label) != nullptr)
                    test_hook->page_loaded(label, text_of([view](LPWSTR* t) { return view->get_Source(t); }));
                return S_OK;
            })
            .get(),
        &token);
    // A process of the view's that ended is no reason for a blank window: the runtime's report is
    // acted on outside its handler.
    w.view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>(
            [this, label](ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                ui.post([this, label, kind, view = Com<ICoreWebView2>::ref(view)] {
                    process_failed(label, view, kind);
                });
                return S_OK;
            })
            .get(),
        &token);
    // No window opens another: a web link the user follows from the main page goes to the browser.
    w.view->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [this, label](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                args->put_Handled(TRUE);
                BOOL user = FALSE;
                args->get_IsUserInitiated(&user);
                const std::string uri = text_of([args](LPWSTR* t) { return args->get_Uri(t); });
                WvWindow* w = find(label);
                if (w != nullptr && w->spec.app_page() && user && is_web_origin(url_origin(uri)))
                    ui.post([this, label, uri] {
                        if (WvWindow* w = find(label)) open_in_browser(*w, uri);
                    });
                return S_OK;
            })
            .get(),
        &token);
    if (!w.spec.app_page()) return;
    // The main window stays on the program's own pages: a link, a script or a drop that would load
    // anything else in it is refused, and a web link the user followed opens in the browser.
    w.view->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
            [this, label](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                const std::string uri = text_of([args](LPWSTR* t) { return args->get_Uri(t); });
                const std::string origin = url_origin(uri);
                if (origin == kAppOrigin) return S_OK;
                args->put_Cancel(TRUE);
                BOOL user = FALSE;
                args->get_IsUserInitiated(&user);
                if (user && is_web_origin(origin))
                    ui.post([this, label, uri] {
                        if (WvWindow* w = find(label)) open_in_browser(*w, uri);
                    });
                return S_OK;
            })
            .get(),
        &token);
    w.view->AddWebResourceRequestedFilter(platform::to_wide(std::string(kAppOrigin) + "/*").c_str(),
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    w.view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [this, label](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                if (WvWindow* w = find(label)) serve(*w, args);
                return S_OK;
            })
            .get(),
        &token);
}

void WebView2Core::process_failed(const std::string& label, const Com<ICoreWebView2>& view,
                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    WvWindow* w = find(label);
    if (w == nullptr || w->view.get() != view.get()) return;  // a view made anew since
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The runtime shows an error page in a new render process; the page itself comes back,
            // with the scripts put in before it (a product scan's agent among them).
            w->view->Reload();
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // Every view of the runtime is closed: the window gets a new one on the same page and
            // stays what it was to the program, which knows nothing of it. The main page asks the
            // program for its state again; a recording goes on as it was.
            w->evaluations.end("the web view's browser process ended before the script's answer");
            w->listeners.clear();
            w->committed_origin.clear();
            ++w->document;
            w->controller->Close();
            w->controller = nullptr;
            w->view = nullptr;
            make_view(label);
            break;
        default:
            break;  // frames, the GPU and the helpers: the runtime recovers them itself
    }
}

void WebView2Core::with_view(std::string_view label, std::function<void(Result<WvWindow*>)> f) {
    WvWindow* w = find(label);
    if (w == nullptr) return f(no_window(label));
    if (w->view) return f(w);
    w->waiting.push_back([this, label = std::string(label), f = std::move(f)](bool ok) {
        WvWindow* w = find(label);
        if (!ok || w == nullptr || !w->view)
            return f(err(fmt::format("the window {} has no web view", label)));
        f(w);
    });
}

void WebView2Core::on_content_loading(WvWindow& w) {
    w.evaluations.end("the page was replaced before the script's answer");
    w.committed_origin = url_origin(text_of([&w](LPWSTR* t) { return w.view->get_Source(t); }));
    ++w.document;
    w.listeners.clear();  // they belonged to the document that is gone
}

Status WebView2Core::close(std::string_view label) {
    WvWindow* w = find(label);
    if (w == nullptr) return no_window(label);
    SendMessageW(w->hwnd, WM_CLOSE, 0, 0);
    return {};
}

void WebView2Core::user_close(std::string_view label) {
    if (WvWindow* w = find(label)) SendMessageW(w->hwnd, WM_CLOSE, 0, 0);
}

void WebView2Core::discard(std::string_view label) {
    if (WvWindow* w = find(label)) DestroyWindow(w->hwnd);
}

void WebView2Core::open_in_browser(const WvWindow& w, const std::string& uri) {
    if (test_hook) return test_hook->opened(w.label, uri);
    ShellExecuteW(nullptr, L"open", platform::to_wide(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void WebView2Core::on_destroyed(WvWindow& w) {
    const std::string label = w.label;
    const bool built = w.built;
    w.evaluations.end("the window was closed before the script's answer");
    if (w.controller) w.controller->Close();
    auto waiting = std::move(w.waiting);
    auto building = std::move(w.building);
    windows.erase(label);  // deletes w
    if (building) building(err("the window was closed before its web view was made"));
    for (auto& f : waiting) f(false);
    if (test_hook) test_hook->window_destroyed(label);
    if (hooks.window_event) hooks.window_event(label, WindowEvent::Destroyed);
    // The last window closed: the shell asks the program to exit. A build that failed closes none.
    if (windows.empty() && built) ui.post([this] { exit_request(std::nullopt); });
}

void WebView2Core::exit_request(std::optional<int> code) {
    ExitRequest request{code};
    if (hooks.exit_requested) hooks.exit_requested(request);
    if (request.prevented) return;
    exit_code = code.value_or(0);
    ui.stop();
    PostQuitMessage(exit_code);
}

}  // namespace lumivex
