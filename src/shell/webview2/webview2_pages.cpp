// The program's own pages, served to the program's own windows from the embedded files: the
// runtime asks for every address under kAppOrigin, and nothing of it leaves the process.
#include <windows.h>

#include <shlwapi.h>

#include <fmt/format.h>

#include "http/http_client.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/desktop/page_files.hpp"
#include "shell/webview2/webview2_core.hpp"

namespace lumivex {

namespace {

// The path of an address of the program's origin, without its query or fragment.
std::string path_of(const std::string& uri) {
    std::string rest = uri.substr(std::min(uri.size(), kAppOrigin.size()));
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest;
}

}  // namespace

void WebView2Core::serve(WvWindow& w, ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR uri_text = nullptr;
    request->get_Uri(&uri_text);
    const std::string uri = take_text(uri_text);
    int status = 200;
    std::string headers;
    const std::string* body = nullptr;
    if (!w.spec.app_page() || url_origin(uri) != kAppOrigin || uri.size() < kAppOrigin.size() ||
        uri.compare(0, kAppOrigin.size(), kAppOrigin) != 0) {
        status = 403;
    } else {
        const std::string name = page_file_name(path_of(uri));
        auto cached = page_cache.find(name);
        if (cached == page_cache.end()) {
            std::optional<std::string> contents =
                app.page == nullptr ? std::nullopt : embedded_contents(*app.page, name);
            if (contents) cached = page_cache.emplace(name, std::move(*contents)).first;
        }
        if (cached == page_cache.end()) {
            status = 404;
        } else {
            body = &cached->second;
            headers =
                fmt::format("Content-Type: {}\r\nContent-Security-Policy: {}\r\nCache-Control: no-cache",
                            page_content_type(name), kPagePolicy);
        }
    }
    Com<IStream> stream;
    if (body != nullptr) {
        stream = Com<IStream>::adopt(
            SHCreateMemStream(reinterpret_cast<const BYTE*>(body->data()), static_cast<UINT>(body->size())));
    }
    const wchar_t* reason = status == 200 ? L"OK" : status == 404 ? L"Not Found" : L"Forbidden";
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment->CreateWebResourceResponse(stream.get(), status, reason,
                                                         platform::to_wide(headers).c_str(), response.put())))
        args->put_Response(response.get());
}

}  // namespace lumivex
