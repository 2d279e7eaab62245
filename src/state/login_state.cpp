#include "state/login_state.hpp"

#include <array>

#include "json/json_doc.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::array<std::string_view, 4> kLoginMarkers = {
    "sessionid=", "sessionid_ss=", "sid_tt=", "passport_csrf_token="};

}  // namespace

LoginJudgement login_state_text(std::string_view cookie) {
    const std::string lower = lower_for_ascii_match(cookie);
    for (std::string_view marker : kLoginMarkers) {
        if (lower.find(marker) != std::string::npos) return {true, "已导入登录态 Cookie"};
    }
    if (!trim(cookie).empty()) return {false, "已导入 Cookie，但未检测到登录态"};
    return {false, "未登录（游客态）"};
}

Json login_state_object(std::string_view cookie, std::string_view saved_at) {
    const LoginJudgement j = login_state_text(cookie);
    Json v = Json::object();
    v["length"] = char_count(cookie);
    v["logged"] = j.logged;
    v["message"] = j.message;
    v["savedAt"] = std::string(saved_at);
    return v;
}

std::string login_state_json(std::string_view cookie, std::string_view saved_at) {
    return dump_json(login_state_object(cookie, saved_at));
}

}  // namespace lumivex
