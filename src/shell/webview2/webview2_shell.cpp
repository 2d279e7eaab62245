#include "shell/webview2/webview2_shell.hpp"

#include <fmt/format.h>

#include "http/http_client.hpp"
#include "platform/process_signals.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/desktop/scripted_dialogs.hpp"
#include "shell/desktop/window_calls.hpp"
#include "shell/webview2/webview2_core.hpp"
#include "shell/webview2/webview2_test_hook.hpp"
#include "shell/webview2/win32_dialogs.hpp"

namespace lumivex {

namespace {

constexpr UINT kRunQueue = WM_APP + 1;
constexpr const wchar_t* kQueueClass = L"LumivexQueue";
constexpr const wchar_t* kWindowClass = L"LumivexWindow";

LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kRunQueue) {
        reinterpret_cast<WebView2Core*>(lparam)->ui.run_pending();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void register_classes() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW queue{};
    queue.cbSize = sizeof queue;
    queue.lpfnWndProc = queue_proc;
    queue.hInstance = instance;
    queue.lpszClassName = kQueueClass;
    RegisterClassExW(&queue);
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.style = CS_HREDRAW | CS_VREDRAW;
    window.lpfnWndProc = window_proc;
    window.hInstance = instance;
    // The program's icon is resource 1 (cmake/windows/lumivex.rc).
    window.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window.lpszClassName = kWindowClass;
    RegisterClassExW(&window);
}

}  // namespace

const wchar_t* window_class_name() { return kWindowClass; }

WebView2Core::WebView2Core(AppContext context, WebView2Loader l)
    : ui([this] { PostMessageW(queue_window, kRunQueue, 0, reinterpret_cast<LPARAM>(this)); }),
      app(std::move(context)),
      origins{std::string(kAppOrigin), url_origin(app.site_root)},
      loader(l) {}

WebView2Core::~WebView2Core() = default;

WebView2Shell::WebView2Shell(std::unique_ptr<WebView2Core> core) : core_(std::move(core)) {}

WebView2Shell::~WebView2Shell() = default;

Result<std::shared_ptr<WebView2Shell>> WebView2Shell::create(AppContext context) {
    // The web views, the file dialogs and the clipboard need a single-threaded apartment.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        return err("cannot set up COM on the UI thread");
    std::unique_ptr<Dialogs> dialogs = ScriptedDialogs::from_env();
    if (!dialogs) dialogs = std::make_unique<Win32Dialogs>(context.name);

    auto loader = WebView2Loader::load();
    Result<std::string> version =
        loader ? loader->runtime_version() : Result<std::string>(err(loader.error()));
    if (!version || loader->too_old(*version)) {
        auto core = std::make_unique<WebView2Core>(std::move(context), WebView2Loader{});
        core->dialogs = std::move(dialogs);
        if (!version) {
            core->tell_runtime_missing(version.error());
            return err("no WebView2 runtime: " + version.error());
        }
        // Told apart from a missing one: the environment it cannot make would be no clue.
        core->tell_runtime_too_old(*version);
        return err("the WebView2 runtime is too old: " + *version);
    }

    auto core = std::make_unique<WebView2Core>(std::move(context), *loader);
    WebView2Core* c = core.get();
    c->dialogs = std::move(dialogs);
    if (auto* native = dynamic_cast<Win32Dialogs*>(c->dialogs.get())) {
        native->set_parent([c]() -> HWND {
            WvWindow* main = c->find(kMainWindowLabel);
            return main != nullptr && main->spec.visible ? main->hwnd : nullptr;
        });
    }
    register_classes();
    c->queue_window = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (c->queue_window == nullptr) return err("cannot create the shell's message window");
    c->test_hook = WebView2TestHook::from_env(*c);
    c->start_environment();
    return std::shared_ptr<WebView2Shell>(new WebView2Shell(std::move(core)));
}

int WebView2Shell::run(Hooks hooks) {
    WebView2Core* c = core_.get();
    c->hooks = std::move(hooks);
    // Nothing of the program starts before the environment exists: without it the user is told
    // why, and the program ends leaving every file as it was.
    c->when_environment([c](bool ok) {
        if (!ok) {
            c->exit_code = 1;
            c->ui.stop();
            PostQuitMessage(1);
            return;
        }
        if (c->hooks.setup) c->hooks.setup();
    });
    // A closed console, a log-off or a shutdown end the program as closing its main window does.
    auto requests = platform::ExitRequests::watch([c] {
        c->ui.post([c] {
            if (WvWindow* main = c->find(kMainWindowLabel); main != nullptr && main->spec.visible) {
                c->user_close(kMainWindowLabel);
            } else {
                c->exit_request(std::nullopt);
            }
        });
    });
    if (!requests) std::fprintf(stderr, "lumivex: %s\n", requests.error().c_str());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    c->ui.stop();
    if (c->test_hook) c->test_hook->exiting(c->exit_code);
    return c->exit_code;
}

bool WebView2Shell::emit(std::string_view event, std::string_view payload_json) {
    return emit_on_ui(core_.get(), event, payload_json);
}

Status WebView2Shell::build_window(const WindowSpec& spec) { return core_->build_from_task(spec); }

Status WebView2Core::build_from_task(const WindowSpec& spec) {
    // Waited for until the web view exists or has failed, which the runtime always answers in the
    // end. A build whose caller has given up (the loop stopped) is undone: the caller reports the
    // failure and will neither use nor close the window.
    const Result<bool> r = ui.call_later_unbounded<bool>([this, spec](UiThread::Answer<bool> done) {
        build(spec, [this, done, label = spec.label](Status s) {
            if (!s) return (void)done(err(s.error()));
            if (!done(true)) discard(label);
        });
    });
    if (!r) return err(r.error());
    return {};
}

bool WebView2Shell::has_window(std::string_view label) { return has_window_on_ui(core_.get(), label); }

std::vector<std::string> WebView2Shell::window_labels() { return window_labels_on_ui(core_.get()); }

Status WebView2Shell::close_window(std::string_view label) { return close_on_ui(core_.get(), label); }

Status WebView2Shell::show_window(std::string_view label) {
    return window_op(core_.get(), label, [](WebView2Core*, WvWindow& w) {
        if (w.spec.visible) ShowWindow(w.hwnd, SW_SHOW);
        return Status{};
    });
}

Status WebView2Shell::unminimize_window(std::string_view label) {
    return window_op(core_.get(), label, [](WebView2Core*, WvWindow& w) {
        if (w.spec.visible && IsIconic(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
        return Status{};
    });
}

Status WebView2Shell::focus_window(std::string_view label) {
    return window_op(core_.get(), label, [](WebView2Core*, WvWindow& w) {
        if (!w.spec.visible) return Status{};
        SetForegroundWindow(w.hwnd);
        if (w.controller) w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return Status{};
    });
}

Status WebView2Shell::eval_script(std::string_view label, std::string_view script) {
    return core_->eval_from_task(label, script);
}

Result<PageAddress> WebView2Shell::window_address(std::string_view label) {
    WebView2Core* c = core_.get();
    return c->ui.call_later<PageAddress>([c, label = std::string(label)](UiThread::Answer<PageAddress> done) {
        c->with_view(label, [c, done](Result<WvWindow*> w) {
            if (!w) return (void)done(err(w.error()));
            LPWSTR source = nullptr;
            if (FAILED((*w)->view->get_Source(&source))) return (void)done(err("the window shows no page"));
            const std::string uri = take_text(source);
            // An address whose page has not replaced the one shown yet speaks for nobody.
            const bool shown = url_origin(uri) == (*w)->committed_origin;
            (void)done(PageAddress{uri, shown ? c->caller_of(**w) : Caller::nobody((*w)->label)});
        });
    });
}

Result<std::vector<WebCookie>> WebView2Shell::window_cookies(std::string_view label, std::string_view url) {
    using Cookies = std::vector<WebCookie>;
    WebView2Core* c = core_.get();
    return c->ui.call_later<Cookies>(
        [c, label = std::string(label), url = std::string(url)](UiThread::Answer<Cookies> done) {
            c->with_view(label, [done, url](Result<WvWindow*> w) {
                if (!w) return (void)done(err(w.error()));
                Com<ICoreWebView2CookieManager> cookies;
                if (auto v2 = (*w)->view.as<ICoreWebView2_2>()) v2->get_CookieManager(cookies.put());
                if (!cookies) return (void)done(err("the web view has no cookie manager"));
                auto got = handler<ICoreWebView2GetCookiesCompletedHandler>(
                    [done](HRESULT hr, ICoreWebView2CookieList* list) -> HRESULT {
                        if (FAILED(hr) || list == nullptr) {
                            (void)done(err(fmt::format("0x{:08x}", static_cast<unsigned>(hr))));
                            return S_OK;
                        }
                        Cookies out;
                        UINT count = 0;
                        list->get_Count(&count);
                        for (UINT i = 0; i < count; ++i) {
                            Com<ICoreWebView2Cookie> cookie;
                            if (FAILED(list->GetValueAtIndex(i, cookie.put())) || !cookie) continue;
                            LPWSTR name = nullptr;
                            LPWSTR value = nullptr;
                            cookie->get_Name(&name);
                            cookie->get_Value(&value);
                            out.push_back({take_text(name), take_text(value)});
                        }
                        (void)done(std::move(out));
                        return S_OK;
                    });
                const HRESULT hr = cookies->GetCookies(platform::to_wide(url).c_str(), got.get());
                if (FAILED(hr)) (void)done(err(fmt::format("0x{:08x}", static_cast<unsigned>(hr))));
            });
        });
}

void WebView2Shell::request_exit(int code) {
    WebView2Core* c = core_.get();
    c->ui.post([c, code] { c->exit_request(code); });
}

}  // namespace lumivex
