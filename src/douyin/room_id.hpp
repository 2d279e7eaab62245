// Turning what the user pasted (a room number, a room link, a short link, page text) into the
// room's web id: the run of digits that names the room page and goes into the room-entry query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "douyin/site.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

// The web id in a text alone: a bare number of five or more ASCII digits, else the digits after
// the site's host and "/", after "web_rid=", or after the host and "/live/" or "/root/live/".
std::optional<std::string> parse_web_rid(std::string_view text, const LiveSite& site = live_site());

// parse_web_rid, and where the text alone gives nothing but looks like a link, one fetch of that
// link (without the account cookie) whose final address and then body are searched.
// Errors: the empty-input message or the not-recognised message, never the client's text.
Result<std::string> resolve_room_id(AppState& state, std::string_view input);

// "没能识别出直播间号，请使用 <root>123456789 这样的链接"
std::string not_recognised_text(const LiveSite& site);

}  // namespace lumivex
