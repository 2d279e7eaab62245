#include "state/monitor.hpp"

#include <array>

#include "json/json_writer.hpp"
#include "json/record_reader.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace lumivex {

namespace {

const std::array<FieldRule<Monitor>, 13> kMonitorFields = {{
    {"id", &Monitor::id, true},
    {"webRid", &Monitor::webRid, true},
    {"note", &Monitor::note, true},
    {"enabled", &Monitor::enabled, true},
    {"status", &Monitor::status, true},
    {"lastCheck", &Monitor::lastCheck, true},
    {"title", &Monitor::title, true},
    {"nickname", &Monitor::nickname, true},
    {"cover", &Monitor::cover, true},
    {"taskId", &Monitor::taskId, true},
    {"quality", &Monitor::quality, true},
    {"segmentMinutes", &Monitor::segmentMinutes, true},
    {"error", &Monitor::error, true},
}};

void write_list(JsonWriter& w, const std::vector<Monitor>& list) {
    w.begin_array();
    for (const Monitor& m : list) serialize_monitor(w, m);
    w.end_array();
}

}  // namespace

Result<std::vector<Monitor>> parse_monitors_text(std::string_view text) {
    auto doc = parse_json_doc(text);
    if (!doc) return err(doc.error());
    const JsonRef root{doc->value, &*doc, ""};
    if (!root.value.is_array()) {
        return err(fmt::format("invalid type: {}, expected a sequence", describe_json(root.value)));
    }
    std::vector<Monitor> list;
    list.reserve(root.value.size());
    for (std::size_t i = 0; i < root.value.size(); ++i) {
        auto m = read_record<Monitor>(root.element(i), kMonitorFields, "Monitor", Monitor{});
        if (!m) return err(m.error());
        list.push_back(std::move(*m));
    }
    return list;
}

void serialize_monitor(JsonWriter& w, const Monitor& m) {
    w.begin_object()
        .field("id", m.id)
        .field("webRid", m.webRid)
        .field("note", m.note)
        .field("enabled", m.enabled)
        .field("status", m.status)
        .field("lastCheck", m.lastCheck)
        .field("title", m.title)
        .field("nickname", m.nickname)
        .field("cover", m.cover)
        .field("taskId", m.taskId)
        .field("quality", m.quality)
        .field("segmentMinutes", m.segmentMinutes)
        .field("error", m.error)
        .end_object();
}

std::string serialize_monitor(const Monitor& m) {
    JsonWriter w;
    serialize_monitor(w, m);
    return w.take();
}

std::string serialize_monitors(const std::vector<Monitor>& list) {
    JsonWriter w;
    write_list(w, list);
    return w.take();
}

std::string monitors_to_pretty_json(const std::vector<Monitor>& list) {
    JsonWriter w(true);
    write_list(w, list);
    return w.take();
}

void emit_monitor_update(AppState& state, const Monitor& m) {
    emit_event(state, "monitor:update", serialize_monitor(m));
}

void emit_monitor_list(AppState& state, const std::vector<Monitor>& list) {
    emit_event(state, "monitor:list", serialize_monitors(list));
}

}  // namespace lumivex
