#include "recorder/room_check.hpp"

#include <fmt/format.h>

#include "douyin/room_entry.hpp"
#include "recorder/record_texts.hpp"

namespace lumivex {

RoomCheck check_room(AppState& state, std::string_view web_rid) {
    auto answer = fetch_room_answer(state, web_rid);
    if (!answer) return {RoomCheck::Says::nothing, {}, answer.error()};
    if (answer->room.isLive) return {RoomCheck::Says::live, std::move(answer->room), {}};
    // A refusal or a server in trouble (429, 5xx) may still word its answer as JSON; only an
    // answer the site gave as such says what became of the room.
    if (answer->status < 200 || answer->status > 299) {
        return {RoomCheck::Says::nothing,
                {},
                fmt::format(fmt::runtime(texts::kRoomCheckStatus), answer->status_text)};
    }
    return {RoomCheck::Says::offline, std::move(answer->room), {}};
}

}  // namespace lumivex
