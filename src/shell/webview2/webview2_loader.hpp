// The WebView2 runtime's loader, WebView2Loader.dll, taken from the program's own folder and only
// from there, with its entry points: the MSVC static library does not link with MinGW-w64.
#pragma once

#include "shell/webview2/webview2_sdk.hpp"

#include <string>

#include "util/result.hpp"

namespace lumivex {

// The runtime the SDK's interfaces need at the least ("for full API compatibility", its release
// notes say): an older one cannot make the environment they ask for.
inline constexpr const wchar_t* kMinimumRuntime = L"131.0.2903.40";

struct WebView2Loader {
    using CreateEnvironment =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using CompareVersions = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, int*);

    CreateEnvironment create_environment = nullptr;
    AvailableVersion available_version = nullptr;
    CompareVersions compare_versions = nullptr;

    // Loads it; fails when it is missing or lacks an entry point.
    static Result<WebView2Loader> load();
    // The installed runtime's version; fails when there is none.
    Result<std::string> runtime_version() const;
    // Whether that version is older than kMinimumRuntime, as the loader compares them (a channel's
    // name after the number counts for nothing); false when it cannot tell.
    bool too_old(const std::string& version) const;
};

}  // namespace lumivex
