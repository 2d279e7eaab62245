#include "douyin/room_entry.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "douyin/cookie.hpp"
#include "douyin/page_scrape.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::string_view kEntryQuery =
    "?aid=6383&app_name=douyin_web&live_id=1&device_platform=web&language=zh-CN&enter_from=web_live"
    "&cookie_enabled=true&screen_width=1920&screen_height=1080&browser_language=zh-CN"
    "&browser_platform=Win32&browser_name=Mozilla&browser_version=5.0%20(Windows)&web_rid=";

constexpr std::string_view kAccept = "application/json, text/plain, */*";

// The user's texts of a room check.
constexpr std::string_view kEmptyWebRid = "房间号为空";
constexpr std::string_view kNetworkFailed = "网络请求失败: ";
constexpr std::string_view kReadFailed = "读取响应失败: ";
constexpr std::string_view kNotJson =
    "接口返回非 JSON（HTTP {}），可能触发风控。可尝试在【设置】里导入浏览器 Cookie 后重试。";
constexpr std::string_view kJsonFailed = "解析 JSON 失败: {}";
constexpr std::string_view kLiveFromPage = "直播中（页面解析）";

// A Set-Cookie value that could not be a header value of visible ASCII (tabs allowed).
bool has_unusable_byte(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 || c > 0x7E) && c != '\t';
    });
}

}  // namespace

std::string ttwid_from_set_cookies(const std::vector<std::string>& values) {
    for (const std::string& v : values) {
        if (v.size() < 6 || has_unusable_byte(v) || !v.starts_with("ttwid=")) continue;
        const std::string_view rest = std::string_view(v).substr(6);
        const std::string_view value = trim(rest.substr(0, rest.find(';')));
        if (!value.empty()) return std::string(value);
    }
    return {};
}

std::string ensure_ttwid(AppState& state) {
    {
        std::lock_guard lock(state.ttwid_mu);
        if (!state.ttwid.empty()) return state.ttwid;
    }
    const Config cfg = config_snapshot(state);
    const LiveSite site = live_site();
    HttpRequest request;
    request.url = site.root;
    request.headers = site_headers(cfg.userAgent, {}, normalize_cookie(cfg.cookie, ""));
    // Only the head matters, whatever the status; a body that breaks off still had one.
    const auto answer = get_text(state, request);
    const HttpResponseHead* head = nullptr;
    if (const auto* response = std::get_if<HttpResponse>(&answer)) {
        head = &response->head;
    } else if (const auto& failure = std::get<HttpFailure>(answer); failure.head) {
        head = &*failure.head;
    }
    if (!head) return {};
    std::string value = ttwid_from_set_cookies(head->header_values("Set-Cookie"));
    if (!value.empty()) {
        std::lock_guard lock(state.ttwid_mu);
        state.ttwid = value;
    }
    return value;
}

std::string room_entry_url(const LiveSite& site, std::string_view web_rid) {
    std::string url = site.root;
    url += "webcast/room/web/enter/";
    url += kEntryQuery;
    url += web_rid;
    return url;
}

HttpRequest room_entry_request(const LiveSite& site, std::string_view user_agent, std::string_view web_rid,
                               std::string_view cookie) {
    HttpRequest request;
    request.url = room_entry_url(site, web_rid);
    request.headers = site_headers(
        user_agent, {{"Referer", site.room_page(web_rid)}, {"Accept", std::string(kAccept)}}, cookie);
    return request;
}

Result<RoomInfo> fetch_room_info(AppState& state, std::string_view web_rid) {
    auto answer = fetch_room_answer(state, web_rid);
    if (!answer) return err(answer.error());
    return std::move(answer->room);
}

Result<RoomAnswer> fetch_room_answer(AppState& state, std::string_view web_rid) {
    if (trim(web_rid).empty()) return err(std::string(kEmptyWebRid));
    const Config cfg = config_snapshot(state);
    const std::string cookie = normalize_cookie(cfg.cookie, ensure_ttwid(state));
    const LiveSite site = live_site();

    auto answer = get_text(state, room_entry_request(site, cfg.userAgent, web_rid, cookie));
    if (const auto* failure = std::get_if<HttpFailure>(&answer)) {
        return err(std::string(failure->in_body ? kReadFailed : kNetworkFailed) + failure->text);
    }
    const HttpResponse& response = std::get<HttpResponse>(answer);
    const std::string status = response.head.status_text();

    if (!trim_start(response.body).starts_with('{')) {
        std::vector<StreamQuality> streams = scrape_page_streams(state, web_rid);
        if (streams.empty()) {
            return err(fmt::format(fmt::runtime(kNotJson), status));
        }
        RoomInfo room;
        room.webRid = std::string(web_rid);
        room.isLive = true;
        room.statusText = std::string(kLiveFromPage);
        room.qualities = std::move(streams);
        room.hasStream = true;
        return RoomAnswer{std::move(room), response.head.status, status};
    }

    Json parsed;
    try {
        parsed = Json::parse(response.body);
    } catch (const Json::exception& e) {
        return err(fmt::format(fmt::runtime(kJsonFailed), json_error_text(e)));
    }
    RoomInfo room = parse_room_info(parsed, web_rid, response.body);
    if (room.isLive && room.qualities.empty()) {
        if (std::vector<StreamQuality> streams = scrape_page_streams(state, web_rid); !streams.empty()) {
            room.qualities = std::move(streams);
            room.hasStream = true;
        }
    }
    return RoomAnswer{std::move(room), response.head.status, status};
}

}  // namespace lumivex
