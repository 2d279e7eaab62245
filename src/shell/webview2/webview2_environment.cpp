// The process's one web-view environment: its user-data folder under the user's local
// application data, the runtime's arguments, and the windows that wait for it.
#include <windows.h>

#include <shlobj.h>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/webview2_core.hpp"
#include "shell/webview2/webview2_texts.hpp"

namespace lumivex {

namespace {

// A hidden view's page is throttled by the runtime (timers slowed to once a minute, the renderer
// put in the background), and the product scan's page must keep running as a shown one would;
// these are Chromium's switches against it. They apply to every view of the environment.
constexpr const wchar_t* kBrowserArguments =
    L"--disable-background-timer-throttling --disable-renderer-backgrounding "
    L"--disable-backgrounding-occluded-windows";

LPWSTR copy_text(const wchar_t* text) {
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (out != nullptr) memcpy(out, text, bytes);
    return out;
}

// The environment's options, as the SDK's WRL-based helper would make them.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return give(kBrowserArguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(L"zh-CN", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give(kMinimumRuntime, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    static HRESULT give(const wchar_t* text, LPWSTR* value) {
        if (value == nullptr) return E_POINTER;
        *value = copy_text(text);
        return *value == nullptr ? E_OUTOFMEMORY : S_OK;
    }
};

// %LOCALAPPDATA%\com.orvath.lumivex\WebView2: the runtime's profile is machine-bound and large, so
// it stays out of the roaming folder. The variable moves it (the tests give each program its own).
std::filesystem::path user_data_folder(const std::string& bundle_id) {
    std::filesystem::path base;
    if (auto dir = platform::env_absolute_dir(L"LOCALAPPDATA")) {
        base = *dir;
    } else {
        PWSTR path = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)))
            base = path;
        CoTaskMemFree(path);
    }
    return base / platform::path_from_utf8(bundle_id) / "WebView2";
}

std::string hresult_text(HRESULT hr) { return fmt::format("0x{:08x}", static_cast<unsigned>(hr)); }

}  // namespace

void WebView2Core::start_environment() {
    const std::filesystem::path folder = user_data_folder(app.id);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto options = Com<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
    // Called from the loop; what waits for it runs from a posted task, outside the runtime's
    // handler, so that a dialog may open there.
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT hr, ICoreWebView2Environment* created) -> HRESULT {
            Com<ICoreWebView2Environment> env = Com<ICoreWebView2Environment>::ref(created);
            ui.post([this, hr, env] { environment_ready(SUCCEEDED(hr) && env ? env : nullptr, hr); });
            return S_OK;
        });
    const HRESULT hr = loader.create_environment(nullptr, folder.c_str(), options.get(), done.get());
    if (FAILED(hr)) ui.post([this, hr] { environment_ready(nullptr, hr); });
}

void WebView2Core::environment_ready(Com<ICoreWebView2Environment> created, HRESULT hr) {
    if (environment || environment_failed) return;
    if (created) {
        environment = std::move(created);
    } else {
        environment_failed = true;
        tell_runtime_missing(hresult_text(hr));
    }
    auto waiting = std::move(waiting_for_environment);
    waiting_for_environment.clear();
    for (auto& then : waiting) then(!environment_failed);
}

void WebView2Core::when_environment(std::function<void(bool)> then) {
    if (environment) return then(true);
    if (environment_failed) return then(false);
    waiting_for_environment.push_back(std::move(then));
}

void WebView2Core::tell_runtime_missing(const std::string& detail) {
    std::string message = texts::kRuntimeMissing;
    if (!detail.empty()) message += fmt::format(fmt::runtime(texts::kRuntimeMissingDetail), detail);
    std::fprintf(stderr, "lumivex: the WebView2 runtime is missing or unusable (%s)\n", detail.c_str());
    tell_user(message, texts::kRuntimeMissingTitle);
}

void WebView2Core::tell_runtime_too_old(const std::string& version) {
    const std::string minimum = platform::from_wide(kMinimumRuntime);
    std::fprintf(stderr, "lumivex: the WebView2 runtime %s is older than %s\n", version.c_str(),
                 minimum.c_str());
    tell_user(fmt::format(fmt::runtime(texts::kRuntimeTooOld), minimum, version), texts::kRuntimeTooOldTitle);
}

void WebView2Core::tell_user(const std::string& message, const char* title) {
    MessageDialogOptions o;
    o.message = message;
    o.title = title;
    o.kind = MessageDialogOptions::Kind::Error;
    dialogs->message(o, [](Json) {});
}

}  // namespace lumivex
