#include "douyin/room_id.hpp"

#include <algorithm>
#include <array>

#include "douyin/pattern.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::string_view kEmptyInput = "请输入直播间链接或房间号";

bool is_ascii_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string not_recognised_text(const LiveSite& site) {
    return "没能识别出直播间号，请使用 " + site.root + "123456789 这样的链接";
}

std::optional<std::string> parse_web_rid(std::string_view text, const LiveSite& site) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    if (t.size() >= 5 && is_ascii_digits(t)) return std::string(t);

    const std::string host = escape_pattern(site.host);
    const std::array<std::string, 3> patterns = {
        host + R"(/(\d{5,}))",
        R"(web_rid=(\d{5,}))",
        host + R"(/(?:root/)?live/(\d{5,}))",
    };
    for (const auto& source : patterns) {
        const auto pattern = Pattern::compile(source);
        if (!pattern) continue;
        const auto m = pattern->find(t);
        if (m && !m->groups.empty() && m->groups[0]) {
            const auto [begin, end] = *m->groups[0];
            return std::string(t.substr(begin, end - begin));
        }
    }
    return std::nullopt;
}

Result<std::string> resolve_room_id(AppState& state, std::string_view input) {
    const std::string_view t = trim(input);
    if (t.empty()) return err(std::string(kEmptyInput));
    const LiveSite site = live_site();
    if (auto rid = parse_web_rid(t, site)) return std::move(*rid);

    const bool is_link = t.starts_with("http");
    if (!is_link && t.find(site.domain) == std::string_view::npos) return err(not_recognised_text(site));

    HttpRequest request;
    request.url = is_link ? std::string(t) : "https://" + std::string(t);
    request.headers = site_headers(config_snapshot(state).userAgent, {}, "");
    auto answer = get_text(state, request);

    // A body that could not be read counts as empty; the final address is still searched.
    std::string final_url;
    std::string body;
    if (auto* response = std::get_if<HttpResponse>(&answer)) {
        final_url = std::move(response->head.final_url);
        body = std::move(response->body);
    } else if (const auto& failure = std::get<HttpFailure>(answer); failure.in_body && failure.head) {
        final_url = failure.head->final_url;
    } else {
        return err(not_recognised_text(site));
    }
    if (auto rid = parse_web_rid(final_url, site)) return std::move(*rid);
    if (auto rid = parse_web_rid(body, site)) return std::move(*rid);
    return err(not_recognised_text(site));
}

}  // namespace lumivex
