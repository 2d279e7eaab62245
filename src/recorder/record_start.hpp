// Turning a request to record into a running recording: checks, room and stream, the settled
// parameters, the task record, the stop control, the product-scan window, and the loop.
#pragma once

#include <memory>
#include <string>

#include "douyin/room_info.hpp"
#include "recorder/record_options.hpp"
#include "state/task_record.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

struct StartedRecording {
    TaskRecord task;  // as inserted
    RoomInfo room;    // empty when a stream address was given
};

// Every failure comes before the task exists; afterwards only warnings.
Result<StartedRecording> start_recording(const std::shared_ptr<AppState>& state,
                                         const RecordOptions& options);

// The answer of start_record: {"room": ..., "task": ...}, sorted keys throughout.
std::string started_recording_json(const StartedRecording& started);

}  // namespace lumivex
