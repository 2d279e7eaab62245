#include "douyin/site.hpp"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

std::optional<LiveSite> parse_root(std::string_view root) {
    const std::size_t scheme_end = root.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = root.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const std::size_t host_start = scheme_end + 3;
    const std::size_t host_end = root.find('/', host_start);
    const std::string_view host = root.substr(host_start, host_end - host_start);
    if (host.empty()) return std::nullopt;

    LiveSite site;
    site.root = std::string(root);
    if (!site.root.ends_with('/')) site.root += '/';
    site.host = std::string(host);
    const std::size_t dot = host.find('.');
    site.domain = std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
    return site;
}

}  // namespace

LiveSite site_from_root(std::string_view root) {
    if (auto site = parse_root(root)) return std::move(*site);
    return *parse_root(kDefaultSiteRoot);
}

LiveSite live_site() {
    const auto root = platform::env_text("LUMIVEX_SITE_ROOT");
    return site_from_root(root && !root->empty() ? std::string_view(*root) : kDefaultSiteRoot);
}

HttpHeaders site_headers(std::string_view user_agent, HttpHeaders extra, std::string_view cookie) {
    HttpHeaders headers;
    headers.reserve(extra.size() + 2);
    headers.emplace_back("User-Agent", std::string(user_agent));
    for (auto& h : extra) headers.push_back(std::move(h));
    if (!cookie.empty()) headers.emplace_back("Cookie", std::string(cookie));
    return headers;
}

std::variant<HttpResponse, HttpFailure> get_text(AppState& state, HttpRequest request) {
    request.stop = &state.shutting_down;
    std::string body;
    bool too_large = false;
    auto result = state.http.get_stream(
        request,
        [&body](const HttpResponseHead& head) {
            if (head.content_length && *head.content_length <= kMaxSiteBodyBytes) {
                body.reserve(static_cast<std::size_t>(*head.content_length));
            }
            return true;
        },
        [&](std::string_view chunk) {
            if (chunk.size() > kMaxSiteBodyBytes - body.size()) {
                too_large = true;
                return false;
            }
            body.append(chunk);
            return true;
        });
    if (auto* failure = std::get_if<HttpFailure>(&result)) {
        if (too_large) failure->text = fmt::format("response body larger than {} bytes", kMaxSiteBodyBytes);
        return std::move(*failure);
    }
    if (!is_valid_utf8(body)) body = to_valid_utf8(body);
    return HttpResponse{std::move(std::get<HttpResponseHead>(result)), std::move(body)};
}

}  // namespace lumivex
