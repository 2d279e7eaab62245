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

// Changes the entry with the id when it is still listed, sends it, and writes the list (also
// when the entry has gone meanwhile).
void update_monitor(AppState& state, const std::string& id, const std::function<void(Monitor&)>& change) {
    std::optional<Monitor> changed;
    {
        std::lock_guard lock(state.monitors_mu);
        const auto it = std::find_if(state.monitors.begin(), state.monitors.end(),
                                     [&](const Monitor& m) { return m.id == id; });
        if (it != state.monitors.end()) {
            change(*it);
            changed = *it;
        }
    }
    if (changed) emit_monitor_update(state, *changed);
    save_monitors(state);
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
    if (task && task->status == "running") {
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
    const std::vector<Monitor> list = monitors_snapshot(*state);
    if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.enabled; })) return;
    const Config cfg = config_snapshot(*state);
    for (const Monitor& entry : list) {
        if (!entry.enabled) continue;
        const std::string checked_at = now_text();
        if (!settle_recording(*state, entry, checked_at)) continue;
        if (check_room(*state, entry, checked_at) && cfg.autoRecord) record_room(state, entry, cfg);
    }
}

std::optional<Monitor> check_monitor(const std::shared_ptr<AppState>& state, std::string_view id) {
    const auto find = [&](const std::vector<Monitor>& list) -> std::optional<Monitor> {
        const auto it = std::find_if(list.begin(), list.end(), [&](const Monitor& m) { return m.id == id; });
        return it == list.end() ? std::nullopt : std::optional<Monitor>(*it);
    };
    const auto entry = find(monitors_snapshot(*state));
    if (!entry) return std::nullopt;
    (void)check_room(*state, *entry, now_text());
    return find(monitors_snapshot(*state));
}

Result<Monitor> add_monitor(const std::shared_ptr<AppState>& state, const NewMonitor& request) {
    auto web_rid = resolve_room_id(*state, request.input);
    if (!web_rid) return err(web_rid.error());
    const auto listed = [&] {
        return std::any_of(state->monitors.begin(), state->monitors.end(),
                           [&](const Monitor& m) { return m.webRid == *web_rid; });
    };
    {
        std::lock_guard lock(state->monitors_mu);
        if (listed()) return err(texts::kAlreadyMonitored);
    }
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
    {
        // Asked again under the lock: another call may have added the room during the check.
        std::lock_guard lock(state->monitors_mu);
        if (listed()) return err(texts::kAlreadyMonitored);
        state->monitors.insert(state->monitors.begin(), m);
    }
    save_monitors(*state);
    emit_monitor_update(*state, m);
    return m;
}

}  // namespace lumivex
