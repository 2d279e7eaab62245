#include "lib/shutdown.hpp"

#include "runtime/clock.hpp"
#include "state/app_state.hpp"

namespace lumivex {

void stop_running_jobs_and_wait(AppState& state) {
    state.shutting_down.set();
    for (const std::string& id : running_task_ids(state)) (void)stop_running_task(state, id);
    for (int i = 0; i < 60 && any_task_running(state); ++i) sleep_for(std::chrono::milliseconds(500));
}

}  // namespace lumivex
