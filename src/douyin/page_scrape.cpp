#include "douyin/page_scrape.hpp"

#include <initializer_list>
#include <set>
#include <string>

#include "douyin/cookie.hpp"
#include "douyin/pattern.hpp"
#include "douyin/room_entry.hpp"
#include "douyin/site.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::size_t kMaxPageStreams = 8;

// An http(s) address up to the first quote, white space or backslash, holding ".flv" or ".m3u8".
constexpr std::string_view kStreamPattern = R"(https?://[^"'\s\\]+?\.(?:flv|m3u8)[^"'\s\\]*)";

struct Guess {
    std::string_view key;
    std::string_view label;
};

Guess guess_quality(std::string_view address) {
    const std::string lower = lower_for_ascii_match(address);
    const auto has = [&lower](std::initializer_list<std::string_view> marks) {
        for (auto m : marks) {
            if (lower.find(m) != std::string::npos) return true;
        }
        return false;
    };
    if (has({"_or", "origin", "uhd"})) return {"origin", "原画"};
    if (has({"_hd", "hd1"})) return {"hd", "高清"};
    if (has({"_sd", "sd1"})) return {"sd", "标清"};
    if (has({"_ld", "sd2"})) return {"smooth", "流畅"};
    return {"auto", "自动"};
}

}  // namespace

std::vector<StreamQuality> page_stream_list(std::string_view page) {
    std::string text = replace_all(page, "\\u002F", "/");
    text = replace_all(text, "\\u0026", "&");
    text = replace_all(text, "\\/", "/");

    std::vector<StreamQuality> list;
    const auto pattern = Pattern::compile(kStreamPattern);
    if (!pattern) return list;
    std::set<std::string> taken;
    std::size_t from = 0;
    while (list.size() < kMaxPageStreams) {
        const auto m = pattern->find(text, from);
        if (!m) break;
        const std::string_view address = std::string_view(text).substr(m->begin, m->end - m->begin);
        const Guess g = guess_quality(address);
        const std::string_view kind = address.find(".m3u8") != std::string_view::npos ? "hls" : "flv";
        push_stream(list, taken, g.key, g.label, kind, address);
        from = m->end > m->begin ? m->end : m->end + 1;
    }
    return list;
}

std::vector<StreamQuality> scrape_page_streams(AppState& state, std::string_view web_rid) {
    const Config cfg = config_snapshot(state);
    const std::string cookie = normalize_cookie(cfg.cookie, ensure_ttwid(state));
    const LiveSite site = live_site();
    HttpRequest request;
    request.url = site.room_page(web_rid);
    request.headers = site_headers(cfg.userAgent, {{"Referer", site.root}}, cookie);
    const auto answer = get_text(state, request);
    const auto* response = std::get_if<HttpResponse>(&answer);
    return response ? page_stream_list(response->body) : std::vector<StreamQuality>{};
}

}  // namespace lumivex
