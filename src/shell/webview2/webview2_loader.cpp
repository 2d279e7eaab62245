#include "shell/webview2/webview2_loader.hpp"

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/com.hpp"
#include "state/paths.hpp"

namespace lumivex {

namespace {

// void (*)() is the one function type every other converts from without a warning.
template <class F>
F entry_point(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

Result<WebView2Loader> WebView2Loader::load() {
    const std::optional<std::filesystem::path> dir = exe_dir();
    if (!dir) return err("the program's own folder is unknown");
    const std::filesystem::path file = *dir / "WebView2Loader.dll";
    // Its full path, and its own folder for what it loads: never a DLL of that name found elsewhere.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return err(
            fmt::format("{}: {}", platform::path_text(file),
                        platform::os_error_text(platform::os_error(static_cast<int>(GetLastError())))));
    }
    WebView2Loader l;
    l.create_environment = entry_point<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
    l.available_version =
        entry_point<AvailableVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
    l.compare_versions = entry_point<CompareVersions>(module, "CompareBrowserVersions");
    if (l.create_environment == nullptr || l.available_version == nullptr || l.compare_versions == nullptr) {
        FreeLibrary(module);
        return err(fmt::format("{} lacks the WebView2 entry points", platform::path_text(file)));
    }
    return l;
}

Result<std::string> WebView2Loader::runtime_version() const {
    LPWSTR version = nullptr;
    const HRESULT hr = available_version(nullptr, &version);
    std::string text = take_text(version);
    if (FAILED(hr)) return err(fmt::format("0x{:08x}", static_cast<unsigned>(hr)));
    if (text.empty()) return err("no runtime installed");
    return text;
}

bool WebView2Loader::too_old(const std::string& version) const {
    int order = 0;
    return SUCCEEDED(compare_versions(platform::to_wide(version).c_str(), kMinimumRuntime, &order)) &&
           order < 0;
}

}  // namespace lumivex
