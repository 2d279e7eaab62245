// The fallback when the room-entry API gives no JSON or a live room without streams: stream
// addresses taken out of the room page's own text, at most 8, in the order they stand there.
#pragma once

#include <string_view>
#include <vector>

#include "douyin/room_info.hpp"

namespace lumivex {

struct AppState;

// Fetches the room page and lists its stream addresses; empty on any failure. Never fails.
std::vector<StreamQuality> scrape_page_streams(AppState& state, std::string_view web_rid);

// The stream addresses in a page's text (after undoing its JSON escapes of "/" and "&"), each
// with a quality guessed from the address itself.
std::vector<StreamQuality> page_stream_list(std::string_view page);

}  // namespace lumivex
