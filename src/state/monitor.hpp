// A monitored room, the strict reader and the writers of monitors.json, and the monitor events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

class JsonWriter;
struct AppState;

struct Monitor {
    std::string id;
    std::string webRid;
    std::string note;
    bool enabled = true;
    std::string status;
    std::string lastCheck;
    std::string title;
    std::string nickname;
    std::string cover;
    std::string taskId;
    std::string quality;
    std::uint64_t segmentMinutes = 0;
    std::string error;

    bool operator==(const Monitor&) const = default;
};

// Reads monitors.json: an array whose every element is a whole monitor; one bad element rejects
// the whole text.
Result<std::vector<Monitor>> parse_monitors_text(std::string_view text);

void serialize_monitor(JsonWriter& w, const Monitor& m);
std::string serialize_monitor(const Monitor& m);
// The compact array, "[]" when empty; also the answer of the list commands.
std::string serialize_monitors(const std::vector<Monitor>& list);
// monitors.json's pretty form.
std::string monitors_to_pretty_json(const std::vector<Monitor>& list);

// "monitor:update" with one entry, "monitor:list" with the whole list; failures ignored.
void emit_monitor_update(AppState& state, const Monitor& m);
void emit_monitor_list(AppState& state, const std::vector<Monitor>& list);

}  // namespace lumivex
