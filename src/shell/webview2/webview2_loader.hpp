// The WebView2 runtime's loader, WebView2Loader.dll, taken from the program's own folder and only
// from there, with its two entry points: the MSVC static library does not link with MinGW-w64.
#pragma once

#include "shell/webview2/webview2_sdk.hpp"

#include <string>

#include "util/result.hpp"

namespace lumivex {

struct WebView2Loader {
    using CreateEnvironment =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

    CreateEnvironment create_environment = nullptr;
    AvailableVersion available_version = nullptr;

    // Loads it; fails when it is missing or lacks an entry point.
    static Result<WebView2Loader> load();
    // The installed runtime's version; fails when there is none.
    Result<std::string> runtime_version() const;
};

}  // namespace lumivex
