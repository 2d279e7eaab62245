#include "monitor/monitor_check.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "douyin/room_entry.hpp"
#include "douyin/room_id.hpp"
#include "monitor/monitor_texts.hpp"
#include "recorder/record_start.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/time_text.hpp"
#include "util/uuid.hpp"

namespace lumivex {

namespace {

// Changes the entry with the id in memory when it is still listed, and sends it. The list goes to
// disk once, when the pass or refresh that made the changes is done.
void update_monitor(AppState& state, const std::string& id, const std::function<void(Monitor&)>& change) {
    if (const auto changed = state.monitors.update(id, change)) emit_monitor_update(state, *changed);
}

void apply_room(Monitor& m, const RoomInfo& room, const std::string& checked_at) {
    m.status = room.isLive ? "live" : "offline";
    m.title = room.title;
    m.nickname = room.nickname;
    m.cover = room.cover;
    m.lastCheck = checked_at;
    m.error.clear();
}

// The room request of a check; whether the room is live.
bool check_room(AppState& state, const Monitor& entry, const std::string& checked_at) {
    const auto room = fetch_room_info(state, entry.webRid);
    // A request cut short by the exit says nothing about the room: the entry keeps what it had.
    if (!room && state.shutting_down.is_set()) return false;
    if (!room) {
        update_monitor(state, entry.id, [&](Monitor& m) {
            m.status = "unknown";
            m.error = room.error();
            m.lastCheck = checked_at;
        });
        return false;
    }
    update_monitor(state, entry.id, [&](Monitor& m) { apply_room(m, *room, checked_at); });
    return room->isLive;
}

// False when the entry's recording is still running, which ends its check for this pass.
bool settle_recording(AppState& state, const Monitor& entry, const std::string& checked_at) {
    if (entry.taskId.empty()) return true;
    const auto task = state.tasks.find(entry.taskId);
    // Its running-task entry tells that it still runs, also once its record left the task list.
    if (task_registered(state, entry.taskId) || (task && task->status == "running")) {
        update_monitor(state, entry.id, [&](Monitor& m) {
            m.status = "recording";
            m.lastCheck = checked_at;
        });
        return false;
    }
    update_monitor(state, entry.id, [&](Monitor& m) {
        m.taskId.clear();
        if (m.status == "recording") m.status = "offline";
        if (task && task->status == "failed") m.error = task->message;
    });
    return true;
}

void record_room(const std::shared_ptr<AppState>& state, const Monitor& entry, const Config& cfg) {
    if (state->shutting_down.is_set()) return;
    RecordOptions o;
    o.input = entry.webRid;
    o.quality = entry.quality.empty() ? cfg.quality : entry.quality;
    o.segmentMinutes = entry.segmentMinutes;
    o.rotate = true;
    o.reconnect = true;
    o.splitByProduct = cfg.splitByProduct;
    o.productOnly = cfg.productOnly;
    const auto started = start_recording(state, o);
    if (!started) {
        update_monitor(*state, entry.id, [&](Monitor& m) { m.error = started.error(); });
        return;
    }
    update_monitor(*state, entry.id, [&](Monitor& m) {
        m.taskId = started->task.id;
        m.status = "recording";
        m.lastCheck = now_text();
    });
    emit_log(*state, "info",
             fmt::format(fmt::runtime(texts::kMonitorStartedRecording), entry.nickname, entry.webRid));
}

}  // namespace

void check_monitors(const std::shared_ptr<AppState>& state) {
    // One pass at a time, so that a room that went live is never started by two passes.
    std::lock_guard pass(state->monitor_pass_mu);
    const std::vector<Monitor> list = state->monitors.snapshot();
    if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.enabled; })) return;
    const Config cfg = config_snapshot(*state);
    try {
        for (const Monitor& entry : list) {
            // At the exit the pass takes no further room; what it has changed is still written.
            if (state->shutting_down.is_set()) break;
            if (!entry.enabled) continue;
            const std::string checked_at = now_text();
            if (!settle_recording(*state, entry, checked_at)) continue;
            if (check_room(*state, entry, checked_at) && cfg.autoRecord) record_room(state, entry, cfg);
        }
    } catch (...) {
        (void)state->monitors.save_changes();
        throw;
    }
    // A write that fails leaves the changes due; the next pass writes them.
    (void)state->monitors.save_changes();
}

std::optional<Monitor> check_monitor(const std::shared_ptr<AppState>& state, std::string_view id) {
    const auto entry = state->monitors.find(id);
    if (!entry) return std::nullopt;
    (void)check_room(*state, *entry, now_text());
    (void)state->monitors.save_changes();
    return state->monitors.find(id);
}

Result<Monitor> add_monitor(const std::shared_ptr<AppState>& state, const NewMonitor& request) {
    auto web_rid = resolve_room_id(*state, request.input);
    if (!web_rid) return err(web_rid.error());
    if (state->monitors.has_room(*web_rid)) return err(texts::kAlreadyMonitored);
    const Config cfg = config_snapshot(*state);
    Monitor m;
    m.id = new_uuid_v4();
    m.webRid = *web_rid;
    m.note = request.note.value_or("");
    m.enabled = true;
    m.status = "unknown";
    m.quality = request.quality.value_or(cfg.quality);
    m.segmentMinutes = request.segment_minutes.value_or(cfg.segmentMinutes);
    if (const auto room = fetch_room_info(*state, m.webRid)) {
        m.status = room->isLive ? "live" : "offline";
        m.title = room->title;
        m.nickname = room->nickname;
        m.cover = room->cover;
    }
    m.lastCheck = now_text();
    // Asked again with the write: another call may have added the room during the check.
    const auto added = state->monitors.insert_if_absent(m);
    if (!added) return err(added.error());
    if (!*added) return err(texts::kAlreadyMonitored);
    emit_monitor_update(*state, m);
    return m;
}

}  // namespace lumivex
