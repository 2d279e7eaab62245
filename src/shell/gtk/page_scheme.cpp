// The lumivex:// scheme: the program's own page, built into the program, served to the program's
// own windows only.
#include <cstring>

#include "shell/desktop/page_files.hpp"
#include "shell/gtk/gtk_shell_core.hpp"

namespace lumivex {

namespace {

// Ends a scheme request with a GIO error of the given code and message.
void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

namespace embedded {
extern const unsigned char scan_relay_js[];
extern const std::size_t scan_relay_js_size;
}  // namespace embedded

std::string scan_relay_script() {
    return {reinterpret_cast<const char*>(embedded::scan_relay_js), embedded::scan_relay_js_size};
}

void GtkShellCore::serve(WebKitURISchemeRequest* request) {
    // Only a window found in windows whose role is MainPage may load these pages, and only at the
    // program's origin; any other request is refused.
    WebWindow* w = find(webkit_uri_scheme_request_get_web_view(request));
    if (w == nullptr || w->role.kind != WindowRole::Kind::MainPage ||
        origin_of_uri(webkit_uri_scheme_request_get_uri(request)) != kAppOrigin) {
        fail(request, G_IO_ERROR_PERMISSION_DENIED, "not a page of this program");
        return;
    }
    const std::string path = page_file_name(webkit_uri_scheme_request_get_path(request));

    // Each path is read from the embedded page once and kept in page_cache as GBytes for every
    // later request.
    auto cached = page_cache.find(path);
    if (cached == page_cache.end()) {
        std::optional<std::string> contents =
            app.page == nullptr ? std::nullopt : embedded_contents(*app.page, path);
        if (!contents) {
            fail(request, G_IO_ERROR_NOT_FOUND, "no such file");
            return;
        }
        const std::size_t size = contents->size();
        // The GBytes borrows the string's buffer and deletes the string when its last reference
        // goes, so the contents outlive any stream still reading them.
        auto* owned = new std::string(std::move(*contents));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
        cached = page_cache.emplace(path, bytes).first;
    }
    // Each response gets its own stream over the shared cached bytes.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(cached->second);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(cached->second)));
    webkit_uri_scheme_response_set_content_type(response, page_content_type(path));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Once the request is finished WebKit holds what it needs, so these references are dropped.
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace lumivex
