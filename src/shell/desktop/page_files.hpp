// How the shells serve the program's own page out of its embedded files: which file a path names,
// its content type, the policy that keeps the page from framing any other page, and the scripts
// that go into it.
#pragma once

#include <string>
#include <string_view>

namespace lumivex {

// Nothing on the program's page may frame another page or run a plug-in: a framed remote page
// would post to the bridge from inside the main page.
inline constexpr const char* kPagePolicy = "frame-src 'none'; child-src 'none'; object-src 'none'";

// The name inside the page's files of a request's path: leading slashes dropped, "index.html" for
// the root.
std::string page_file_name(std::string_view path);

// The content type a file is served with, by its extension.
const char* page_content_type(std::string_view name);

// The bridge script (bridge.js), injected into the pages that reach the program, before their own
// scripts.
std::string bridge_script();

// What goes into the program's own page before its scripts, whatever the shell: the live site's
// root address for the page to name (window.__lumivexSiteRoot, taken by the bridge), then the
// bridge script.
std::string app_page_prelude(std::string_view site_root);

}  // namespace lumivex
