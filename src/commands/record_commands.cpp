// start_record.
#include "commands/all_commands.hpp"
#include "recorder/record_start.hpp"
#include "state/app_state.hpp"

namespace lumivex {

namespace {

// A bad "opts" record and a refused start both end as the error answer; a started recording
// answers its JSON.
Result<std::string> start_record(const std::shared_ptr<AppState>& state, const Args& args) {
    const auto started = start_recording(state, args.record<RecordOptions>("opts", read_record_options));
    if (!started) return err(started.error());
    return started_recording_json(*started);
}

}  // namespace

void register_record_commands(CommandTable& table) {
    // Async: it begins after the settings writes before it, then runs alongside the calls after
    // it.
    table.add("start_record", CommandMode::Async, reads(stored::kSettings), start_record);
}

}  // namespace lumivex
