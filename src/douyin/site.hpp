// Where the live site is, its root address and what derives from it, and the two helpers every
// request to it shares. The root is "https://live.douyin.com/" unless LUMIVEX_SITE_ROOT names
// another one (a mirror, or the fake site of the tests); the variable is read on every call, so a
// test can point each state elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_client.hpp"

namespace lumivex {

struct AppState;

inline constexpr std::string_view kDefaultSiteRoot = "https://live.douyin.com/";

struct LiveSite {
    std::string root;    // "https://live.douyin.com/", always ending in "/"
    std::string host;    // "live.douyin.com"; with its port when the root has one
    std::string domain;  // the host less its leading label: "douyin.com"

    // The room page: the root followed by the web id.
    std::string room_page(std::string_view web_rid) const { return root + std::string(web_rid); }
};

// The site for a root address; a text that is not an http(s) address with a host gives the
// default site.
LiveSite site_from_root(std::string_view root);

// The site in force now: LUMIVEX_SITE_ROOT when it is set and not empty, else the default.
LiveSite live_site();

// The headers of a request to the live site: User-Agent first, then `extra` in order, then the
// Cookie when the cookie text is not empty.
HttpHeaders site_headers(std::string_view user_agent, HttpHeaders extra, std::string_view cookie);

// Bounds the memory one answer can take: a pasted link may lead anywhere.
inline constexpr std::size_t kMaxSiteBodyBytes = 32 * 1024 * 1024;

// One GET through the state's site client whose body is read as text: invalid UTF-8 is replaced,
// and a body beyond kMaxSiteBodyBytes fails as a body that could not be read. The program's exit
// ends it (within about a second) with the failure "stopped", so that no exit waits on the site.
std::variant<HttpResponse, HttpFailure> get_text(AppState& state, HttpRequest request);

}  // namespace lumivex
