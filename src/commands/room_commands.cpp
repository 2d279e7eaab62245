// resolve_room: the page's room lookup.
#include "commands/all_commands.hpp"
#include "douyin/room_entry.hpp"
#include "douyin/room_id.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

// Two steps, each able to fail: the input becomes a web room id, then that room's info is fetched;
// a failed resolve answers its error and nothing is fetched.
Result<std::string> resolve_room(const std::shared_ptr<AppState>& state, const Args& args) {
    const auto web_rid = resolve_room_id(*state, args.text("input"));
    if (!web_rid) return err(web_rid.error());
    const auto room = fetch_room_info(*state, *web_rid);
    if (!room) return err(room.error());
    return room_info_json(*room);
}

}  // namespace

void register_room_commands(CommandTable& table) {
    table.add("resolve_room", CommandMode::Async, reads(stored::kSettings), resolve_room);
}

}  // namespace lumivex
