/*
 * Serves the program's own page from its embedded files. It maps a request path to a file name and
 * picks a content type by extension. It also builds the page's prelude: a site-root assignment
 * followed by the embedded bridge script.
 */
#include "shell/desktop/page_files.hpp"

#include "json/json_writer.hpp"

namespace lumivex {

namespace embedded {
extern const unsigned char bridge_js[];
extern const std::size_t bridge_js_size;
}  // namespace embedded

std::string bridge_script() {
    return {reinterpret_cast<const char*>(embedded::bridge_js), embedded::bridge_js_size};
}

std::string app_page_prelude(std::string_view site_root) {
    std::string prelude = "window.__lumivexSiteRoot = ";
    // Escaping the root as a JSON string makes it a valid JavaScript string literal.
    append_json_string(prelude, site_root);
    return prelude + ";\n" + bridge_script();
}

std::string page_file_name(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    return path.empty() ? "index.html" : std::string(path);
}

const char* page_content_type(std::string_view name) {
    static const struct {
        const char* ext;
        const char* mime;
    } types[] = {
        {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},    {".jpg", "image/jpeg"},        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"},        {".ttf", "font/ttf"},
        {".webp", "image/webp"},  {".txt", "text/plain"},
    };
    for (const auto& t : types) {
        // The first matching suffix wins and case counts, so "x.PNG" falls through to
        // application/octet-stream.
        if (name.ends_with(t.ext)) return t.mime;
    }
    return "application/octet-stream";
}

}  // namespace lumivex
