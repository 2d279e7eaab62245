// The client of the live site's room-entry API: the guest cookie "ttwid" (fetched once and kept
// until the cookie or the settings change), the room-entry request, and the fallback on the room
// page when the API gives no JSON or no stream. Every room check of the program goes through
// fetch_room_info.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "douyin/room_info.hpp"
#include "douyin/site.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

// The cached guest cookie value, or one fetched from the site's home page (and then cached);
// empty when none could be had. Never fails.
std::string ensure_ttwid(AppState& state);

// The guest value in a home page's Set-Cookie values: of the first usable "ttwid=" value, the
// text up to its first ";", trimmed; empty when none has one.
std::string ttwid_from_set_cookies(const std::vector<std::string>& values);

// The room-entry address for a web id (sent unencoded, as it stands).
std::string room_entry_url(const LiveSite& site, std::string_view web_rid);

// The room-entry request: User-Agent, Referer (the room page), Accept, and the Cookie when not empty.
HttpRequest room_entry_request(const LiveSite& site, std::string_view user_agent, std::string_view web_rid,
                               std::string_view cookie);

// Asks the room-entry API about a room, falling back on the room page's stream addresses.
// Errors are the user's texts: empty web id, network failure, unreadable body, a non-JSON
// answer without page streams, and a JSON parse failure.
Result<RoomInfo> fetch_room_info(AppState& state, std::string_view web_rid);

// fetch_room_info's room with the status of the answer it was read from.
struct RoomAnswer {
    RoomInfo room;
    long status = 0;
    std::string status_text;  // "503 Service Unavailable"
};
Result<RoomAnswer> fetch_room_answer(AppState& state, std::string_view web_rid);

}  // namespace lumivex
