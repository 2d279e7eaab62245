// A stand-in for the WebView2 runtime's loader, WebView2Loader.dll, for the Windows shell's tests:
// Microsoft's runtime cannot run under Wine. Built against the SDK's own header, so the shell sees
// the interfaces' real layout. It behaves as their documentation says where the shell relies on
// it: the environment and every web view belong to the STA thread that created the environment,
// completion handlers and events come later through that thread's message loop, interfaces it does
// not implement answer E_NOINTERFACE and methods E_NOTIMPL. It runs no page: it records what the
// shell does and is driven by the test, both as JSON lines over the named pipe that
// LUMIVEX_STANDIN_PIPE names (the test's server). LUMIVEX_STANDIN_FAIL=runtime|environment|controller
// makes that step fail; LUMIVEX_STANDIN_VERSION is the installed runtime's version (131.0.2903.40
// when unset); LUMIVEX_STANDIN_CONTROLLER_DELAY=<ms> makes each web view take that long.
//
// Records ("did"): environment, controller, settings, visible, bounds, focus, parent-moved, filter,
// script, navigate, reload, navigation (a start the shell let go on or cancelled), committed,
// served, newwindow, post, execute, cookies, close, browser-exited, wrong-thread.
// Commands ("do"), each for a "view" (numbered from 1 in the order the views were made): message
// {source, text | json}, navigate {uri, user}, newwindow {uri, user}, request {uri}, answer {n,
// json}, fail {n}, answer_all {json} (from then on every script of the view), cookies {cookies:
// [{name, value, httpOnly}]} (for every view), crash {process: "renderer"} (the view's main frame)
// or crash {process: "browser"} (every view: they are closed, as the runtime closes them).
#include "webview2_stubs.h"

#include "platform/windows/wide_text.hpp"
#include "shell/webview2/com.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

std::string narrow(const wchar_t* w) {
    return w != nullptr ? lumivex::platform::from_wide(w) : std::string();
}

std::wstring wide(const std::string& s) { return lumivex::platform::to_wide(s); }

LPWSTR co_text(const std::string& s) {
    const std::wstring w = wide(s);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return out;
}

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : fallback;
}

std::string fail_mode() { return env_or("LUMIVEX_STANDIN_FAIL", ""); }

std::string runtime_version() { return env_or("LUMIVEX_STANDIN_VERSION", "131.0.2903.40"); }

// What a closed view's methods answer.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// ---- COM objects of ours ------------------------------------------------------------------------

template <class Stub, class... Interfaces>
using Object = lumivex::ComObjectOf<Stub, Interfaces...>;

template <class T>
T* ref(T* p) {
    if (p != nullptr) p->AddRef();
    return p;
}

// Handlers of one event, by token.
template <class H>
class Handlers {
public:
    HRESULT add(H* h, EventRegistrationToken* token) {
        if (h == nullptr || token == nullptr) return E_POINTER;
        token->value = ++next_;
        list_.emplace(token->value, ref(h));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        auto it = list_.find(token.value);
        if (it != list_.end()) {
            it->second->Release();
            list_.erase(it);
        }
        return S_OK;
    }
    template <class... A>
    void fire(A... args) {
        auto copy = list_;
        for (auto& [t, h] : copy) {
            h->AddRef();
            h->Invoke(args...);
            h->Release();
        }
    }
    ~Handlers() {
        for (auto& [t, h] : list_) h->Release();
    }

private:
    std::map<std::int64_t, H*> list_;
    std::int64_t next_ = 0;
};

class View;

// ---- the process-wide state: the UI thread, the pipe, the views -------------------------------

constexpr UINT kRun = WM_APP + 7;

struct StandIn {
    DWORD ui_thread = 0;
    HWND window = nullptr;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::mutex write_mu;
    std::map<int, View*> views;
    int next_view = 1;
    Json cookies = Json::array();
};

StandIn& state() {
    static StandIn* s = new StandIn();
    return *s;
}

void record(Json line) {
    StandIn& s = state();
    if (s.pipe == INVALID_HANDLE_VALUE) return;
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(s.write_mu);
    DWORD written = 0;
    WriteFile(s.pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Later, on the UI thread, through its message loop: as the runtime calls back.
void later(std::function<void()> f) {
    PostMessageW(state().window, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(f))));
}

// The same, once `ms` milliseconds have passed.
void later(int ms, std::function<void()> f) {
    if (ms <= 0) return later(std::move(f));
    std::thread([ms, f = std::move(f)]() mutable {
        Sleep(static_cast<DWORD>(ms));
        later(std::move(f));
    }).detach();
}

// Every call of the shell's belongs on the UI thread.
void on_ui(const char* call) {
    if (GetCurrentThreadId() != state().ui_thread) record({{"did", "wrong-thread"}, {"call", call}});
}

void handle_command(const Json& c);

LRESULT CALLBACK standin_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kRun) {
        std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(lparam));
        (*f)();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Connects to the test's pipe and reads its commands, each run on the UI thread.
void connect() {
    StandIn& s = state();
    s.ui_thread = GetCurrentThreadId();
    WNDCLASSW c{};
    c.lpfnWndProc = standin_proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"LumivexStandIn";
    RegisterClassW(&c);
    s.window =
        CreateWindowW(L"LumivexStandIn", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    const char* name = std::getenv("LUMIVEX_STANDIN_PIPE");
    if (name == nullptr) return;
    s.pipe = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (s.pipe == INVALID_HANDLE_VALUE) return;
    // Reads and writes of one handle would wait for each other: commands come on a second one.
    std::thread([name = std::string(name) + "-commands"] {
        HANDLE in = CreateFileW(wide(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (in == INVALID_HANDLE_VALUE) return;
        std::string buffer;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            buffer.append(chunk, got);
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                Json command = Json::parse(buffer.substr(0, nl), nullptr, false);
                buffer.erase(0, nl + 1);
                if (command.is_object()) later([command] { handle_command(command); });
            }
        }
    }).detach();
}

// ---- event arguments ------------------------------------------------------------------------------

class WebMessageArgs
    : public Object<StubICoreWebView2WebMessageReceivedEventArgs, ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::string source, std::optional<std::string> text, std::string json)
        : source_(std::move(source)), text_(std::move(text)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        on_ui("WebMessageReceivedEventArgs::get_Source");
        *source = co_text(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = co_text(json_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        on_ui("WebMessageReceivedEventArgs::TryGetWebMessageAsString");
        if (!text_) {
            *text = nullptr;
            return E_INVALIDARG;
        }
        *text = co_text(*text_);
        return S_OK;
    }

private:
    std::string source_;
    std::optional<std::string> text_;
    std::string json_;
};

class NavigationStartingArgs
    : public Object<StubICoreWebView2NavigationStartingEventArgs, ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        *redirected = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        on_ui("NavigationStartingEventArgs::put_Cancel");
        cancel_ = cancel;
        return S_OK;
    }
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    bool user_;
    BOOL cancel_ = FALSE;
};

class NewWindowArgs
    : public Object<StubICoreWebView2NewWindowRequestedEventArgs, ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }

private:
    std::string uri_;
    bool user_;
    BOOL handled_ = FALSE;
};

class ProcessFailedArgs
    : public Object<StubICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class ContentLoadingArgs
    : public Object<StubICoreWebView2ContentLoadingEventArgs, ICoreWebView2ContentLoadingEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override {
        *error = FALSE;
        return S_OK;
    }
};

class NavigationCompletedArgs : public Object<StubICoreWebView2NavigationCompletedEventArgs,
                                              ICoreWebView2NavigationCompletedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = TRUE;
        return S_OK;
    }
};

class Request : public Object<StubICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = co_text("GET");
        return S_OK;
    }

private:
    std::string uri_;
};

class Response : public Object<StubICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::string reason, std::string headers)
        : content(ref(content)), status(status), reason(std::move(reason)), headers(std::move(headers)) {}
    ~Response() override {
        if (content != nullptr) content->Release();
    }
    IStream* content;
    int status;
    std::string reason;
    std::string headers;
};

class ResourceRequestedArgs : public Object<StubICoreWebView2WebResourceRequestedEventArgs,
                                            ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequestedArgs(std::string uri) : request_(new Request(std::move(uri))) {}
    ~ResourceRequestedArgs() override {
        request_->Release();
        if (response_ != nullptr) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = ref(static_cast<ICoreWebView2WebResourceRequest*>(request_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        on_ui("WebResourceRequestedEventArgs::put_Response");
        if (response_ != nullptr) response_->Release();
        response_ = static_cast<Response*>(ref(response));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    Response* response() const { return response_; }

private:
    Request* request_;
    Response* response_ = nullptr;
};

// ---- cookies --------------------------------------------------------------------------------------

class Cookie : public Object<StubICoreWebView2Cookie, ICoreWebView2Cookie> {
public:
    explicit Cookie(Json c) : c_(std::move(c)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        *name = co_text(c_.value("name", ""));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* value) override {
        *value = co_text(c_.value("value", ""));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* http_only) override {
        *http_only = c_.value("httpOnly", false);
        return S_OK;
    }

private:
    Json c_;
};

class CookieList : public Object<StubICoreWebView2CookieList, ICoreWebView2CookieList> {
public:
    explicit CookieList(Json cookies) : cookies_(std::move(cookies)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT* count) override {
        *count = static_cast<UINT>(cookies_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT index, ICoreWebView2Cookie** cookie) override {
        if (index >= cookies_.size()) return E_INVALIDARG;
        *cookie = new Cookie(cookies_[index]);
        return S_OK;
    }

private:
    Json cookies_;
};

class CookieManager : public Object<StubICoreWebView2CookieManager, ICoreWebView2CookieManager> {
public:
    explicit CookieManager(int view) : view_(view) {}
    HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri,
                                         ICoreWebView2GetCookiesCompletedHandler* handler) override {
        on_ui("CookieManager::GetCookies");
        record({{"did", "cookies"}, {"view", view_}, {"uri", narrow(uri)}});
        ICoreWebView2GetCookiesCompletedHandler* h = ref(handler);
        later([h] {
            auto* list = new CookieList(state().cookies);
            h->Invoke(S_OK, list);
            list->Release();
            h->Release();
        });
        return S_OK;
    }

private:
    int view_;
};

// ---- settings, the view and its controller -------------------------------------------------------

class Settings : public Object<StubICoreWebView2Settings3, ICoreWebView2Settings, ICoreWebView2Settings2,
                               ICoreWebView2Settings3> {
public:
    explicit Settings(int view) : view_(view) {}
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
        return set("acceleratorKeys", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoomControl", v); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return set("webMessages", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devTools", v); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("statusBar", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
        return set("scriptDialogs", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return set("contextMenus", v);
    }

private:
    HRESULT set(const char* name, BOOL v) {
        on_ui("Settings::put");
        record({{"did", "settings"}, {"view", view_}, {name, v != FALSE}});
        return S_OK;
    }
    int view_;
};

class Environment;

class View : public Object<StubICoreWebView2_2, ICoreWebView2, ICoreWebView2_2> {
public:
    View(int id, Environment* env) : id(id), env(env) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        on_ui("get_Settings");
        *settings = new Settings(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        on_ui("get_Source");
        *uri = co_text(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        on_ui("Reload");
        if (closed) return kClosed;
        record({{"did", "reload"}, {"view", id}, {"uri", source}});
        AddRef();
        later([this] {
            navigate(source, false);
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        on_ui("Navigate");
        if (closed) return kClosed;
        const std::string target = narrow(uri);
        record({{"did", "navigate"}, {"view", id}, {"uri", target}});
        AddRef();
        later([this, target] {
            navigate(target, false);
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        on_ui("AddScriptToExecuteOnDocumentCreated");
        record({{"did", "script"}, {"view", id}, {"script", narrow(script)}});
        auto* h = ref(handler);
        const int n = ++scripts_added_;
        later([h, n] {
            h->Invoke(S_OK, wide("script-" + std::to_string(n)).c_str());
            h->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        on_ui("ExecuteScript");
        if (closed) return kClosed;
        const int n = ++scripts_run_;
        record({{"did", "execute"}, {"view", id}, {"n", n}, {"script", narrow(script)}});
        pending_[n] = ref(handler);
        if (answer_all_) answer(n, S_OK, *answer_all_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        on_ui("PostWebMessageAsJson");
        record({{"did", "post"}, {"view", id}, {"json", Json::parse(narrow(json), nullptr, false)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        on_ui("AddWebResourceRequestedFilter");
        filters_.push_back(narrow(uri));
        record({{"did", "filter"}, {"view", id}, {"uri", filters_.back()}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override {
        on_ui("get_CookieManager");
        *manager = new CookieManager(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return messages_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return messages_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return starting_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return starting_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return loading_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        return loading_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return completed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return completed_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return new_windows_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return new_windows_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return resources_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        return resources_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return failures_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return failures_.remove(t);
    }

    // A process of the view's has ended: the runtime says so to the view's handlers.
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        auto* args = new ProcessFailedArgs(kind);
        failures_.fire(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
        args->Release();
    }

    // A navigation the page or the user starts (or the shell's own Navigate): the shell may cancel
    // it; else the new document is committed, its address requested when a filter covers it.
    void navigate(const std::string& uri, bool user) {
        if (closed) return;
        auto* args = new NavigationStartingArgs(uri, user);
        starting_.fire(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
        const bool cancelled = args->cancelled();
        args->Release();
        record({{"did", "navigation"}, {"view", id}, {"uri", uri}, {"user", user}, {"cancelled", cancelled}});
        if (cancelled) return;
        source = uri;
        auto* loading = new ContentLoadingArgs;
        loading_.fire(static_cast<ICoreWebView2*>(this),
                      static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading));
        loading->Release();
        record({{"did", "committed"}, {"view", id}, {"uri", uri}});
        if (covered(uri)) request(uri);
        auto* done = new NavigationCompletedArgs;
        completed_.fire(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2NavigationCompletedEventArgs*>(done));
        done->Release();
    }

    void new_window(const std::string& uri, bool user) {
        auto* args = new NewWindowArgs(uri, user);
        new_windows_.fire(static_cast<ICoreWebView2*>(this),
                          static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
        record({{"did", "newwindow"}, {"view", id}, {"uri", uri}, {"handled", args->handled()}});
        args->Release();
    }

    void message(const std::string& from, std::optional<std::string> text, const std::string& json) {
        auto* args = new WebMessageArgs(from, std::move(text), json);
        messages_.fire(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
        args->Release();
    }

    // A request of the page's for an address: what the shell answered, if anything.
    void request(const std::string& uri) {
        auto* args = new ResourceRequestedArgs(uri);
        if (covered(uri)) {
            resources_.fire(static_cast<ICoreWebView2*>(this),
                            static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
        }
        Json line{{"did", "served"}, {"view", id}, {"uri", uri}};
        if (Response* r = args->response()) {
            line["status"] = r->status;
            line["reason"] = r->reason;
            line["headers"] = r->headers;
            std::string body;
            if (r->content != nullptr) {
                char chunk[65536];
                ULONG got = 0;
                while (SUCCEEDED(r->content->Read(chunk, sizeof chunk, &got)) && got > 0)
                    body.append(chunk, got);
            }
            line["size"] = body.size();
            line["body"] = body;
        } else {
            line["status"] = nullptr;  // left to the network
        }
        record(line);
        args->Release();
    }

    void answer(int n, HRESULT hr, const std::string& json) {
        auto it = pending_.find(n);
        if (it == pending_.end()) return;
        ICoreWebView2ExecuteScriptCompletedHandler* h = it->second;
        pending_.erase(it);
        later([h, hr, json] {
            h->Invoke(hr, wide(json).c_str());
            h->Release();
        });
    }
    void answer_all(std::string json) {
        answer_all_ = json;
        std::vector<int> waiting;
        for (auto& [n, h] : pending_) waiting.push_back(n);
        for (int n : waiting) answer(n, S_OK, json);
    }

    const int id;
    Environment* env;
    std::string source;
    bool closed = false;

private:
    bool covered(const std::string& uri) const {
        for (const std::string& f : filters_) {
            const std::string prefix = f.ends_with("*") ? f.substr(0, f.size() - 1) : f;
            if (uri.starts_with(prefix)) return true;
        }
        return false;
    }

    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> starting_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> completed_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failures_;
    std::vector<std::string> filters_;
    std::map<int, ICoreWebView2ExecuteScriptCompletedHandler*> pending_;
    std::optional<std::string> answer_all_;
    int scripts_added_ = 0;
    int scripts_run_ = 0;
};

class Controller : public Object<StubICoreWebView2Controller, ICoreWebView2Controller> {
public:
    explicit Controller(View* view) : view_(view) {}
    ~Controller() override { view_->Release(); }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        on_ui("get_CoreWebView2");
        *view = ref(static_cast<ICoreWebView2*>(view_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        *visible = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        on_ui("put_IsVisible");
        visible_ = visible;
        record({{"did", "visible"}, {"view", view_->id}, {"visible", visible != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        on_ui("put_Bounds");
        record({{"did", "bounds"},
                {"view", view_->id},
                {"width", r.right - r.left},
                {"height", r.bottom - r.top}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        on_ui("MoveFocus");
        record({{"did", "focus"}, {"view", view_->id}, {"reason", static_cast<int>(reason)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        on_ui("NotifyParentWindowPositionChanged");
        record({{"did", "parent-moved"}, {"view", view_->id}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        on_ui("Close");
        if (!view_->closed) {
            view_->closed = true;
            state().views.erase(view_->id);
            record({{"did", "close"}, {"view", view_->id}});
        }
        return S_OK;
    }

private:
    View* view_;
    BOOL visible_ = TRUE;
};

class Environment : public Object<StubICoreWebView2Environment, ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        on_ui("CreateCoreWebView2Controller");
        if (!IsWindow(parent)) return E_INVALIDARG;
        wchar_t title[256] = L"";
        GetWindowTextW(parent, title, 256);
        auto* h = ref(handler);
        if (fail_mode() == "controller") {
            record({{"did", "controller"}, {"failed", true}, {"title", narrow(title)}});
            later([h] {
                h->Invoke(E_FAIL, nullptr);
                h->Release();
            });
            return S_OK;
        }
        const int id = state().next_view++;
        auto* view = new View(id, this);
        state().views[id] = view;
        auto* controller = new Controller(view);
        record({{"did", "controller"},
                {"view", id},
                {"title", narrow(title)},
                {"parentVisible", IsWindowVisible(parent) != FALSE}});
        later(std::atoi(env_or("LUMIVEX_STANDIN_CONTROLLER_DELAY", "0").c_str()), [h, controller] {
            h->Invoke(S_OK, controller);
            controller->Release();
            h->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        on_ui("CreateWebResourceResponse");
        *response = new Response(content, status, narrow(reason), narrow(headers));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        *version = co_text(runtime_version());
        return S_OK;
    }
};

// The browser process has ended: every view is closed by the runtime, and each hears of it.
void browser_exited() {
    record({{"did", "browser-exited"}});
    const auto views = state().views;
    state().views.clear();
    for (auto& [id, v] : views) {
        v->closed = true;
        v->AddRef();
    }
    for (auto& [id, v] : views) {
        v->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        v->Release();
    }
}

void handle_command(const Json& c) {
    const std::string what = c.value("do", "");
    if (what == "cookies") {
        state().cookies = c.value("cookies", Json::array());
        return;
    }
    if (what == "crash" && c.value("process", "") == "browser") return browser_exited();
    const auto it = state().views.find(c.value("view", 0));
    if (it == state().views.end()) {
        record({{"did", "no-view"}, {"command", c}});
        return;
    }
    View* v = it->second;
    if (what == "message") {
        std::optional<std::string> text;
        if (c.contains("text")) text = c["text"].get<std::string>();
        v->message(c.value("source", v->source), text,
                   c.contains("json") ? c["json"].dump() : Json(text.value_or("")).dump());
    } else if (what == "navigate") {
        v->navigate(c.value("uri", ""), c.value("user", false));
    } else if (what == "newwindow") {
        v->new_window(c.value("uri", ""), c.value("user", false));
    } else if (what == "request") {
        v->request(c.value("uri", ""));
    } else if (what == "answer") {
        v->answer(c.value("n", 0), S_OK, c.value("json", "null"));
    } else if (what == "fail") {
        v->answer(c.value("n", 0), E_FAIL, "null");
    } else if (what == "answer_all") {
        v->answer_all(c.value("json", "null"));
    } else if (what == "crash") {
        v->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    }
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (version == nullptr) return E_POINTER;
    if (fail_mode() == "runtime") {
        *version = nullptr;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = co_text(runtime_version());
    return S_OK;
}

namespace {

// The numbers of a version text, without a channel's name after them ("120.0.2210.55 beta").
std::optional<std::vector<long>> version_numbers(PCWSTR text) {
    if (text == nullptr) return std::nullopt;
    std::string s = narrow(text);
    s = s.substr(0, s.find(' '));
    std::vector<long> out;
    for (std::size_t at = 0; at <= s.size();) {
        const std::size_t dot = std::min(s.find('.', at), s.size());
        const std::string part = s.substr(at, dot - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        out.push_back(std::stol(part));
        at = dot + 1;
    }
    return out;
}

}  // namespace

// As the loader documents it: -1, 0 or 1; E_INVALIDARG for a text it cannot read.
extern "C" HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
    const auto a = version_numbers(version1);
    const auto b = version_numbers(version2);
    if (!a || !b || result == nullptr) return E_INVALIDARG;
    *result = *a < *b ? -1 : *b < *a ? 1 : 0;
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA))
        return RPC_E_WRONG_THREAD;
    connect();
    Json line{{"did", "environment"}, {"folder", narrow(user_data_folder)}};
    if (options != nullptr) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) line["arguments"] = narrow(text);
        CoTaskMemFree(text);
        text = nullptr;
        if (SUCCEEDED(options->get_Language(&text))) line["language"] = narrow(text);
        CoTaskMemFree(text);
    }
    const bool fail = fail_mode() == "environment";
    line["failed"] = fail;
    record(line);
    auto* h = ref(handler);
    later([h, fail] {
        Environment* env = fail ? nullptr : new Environment;
        h->Invoke(fail ? E_FAIL : S_OK, env);
        if (env != nullptr) env->Release();
        h->Release();
    });
    return S_OK;
}
