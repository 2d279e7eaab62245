// A recording's room check, which must tell a room the site says is not live (the show is over)
// from a check that gave nothing to go by (no answer, a failure status, a body that is no room).
#pragma once

#include <string>
#include <string_view>

#include "douyin/room_info.hpp"

namespace lumivex {

struct AppState;

struct RoomCheck {
    enum class Says { live, offline, nothing };
    Says says = Says::nothing;
    RoomInfo room;      // what the site said
    std::string error;  // why it said nothing, as the user reads it
};

RoomCheck check_room(AppState& state, std::string_view web_rid);

}  // namespace lumivex
