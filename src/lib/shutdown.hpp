// The graceful end of the program: no new work, every running job told to stop, and a short wait
// for them to end.
#pragma once

namespace lumivex {

struct AppState;

// Sets the shutting-down flag, asks every running job to stop, then checks every 0.5 s, at most
// 60 times, until none runs.
void stop_running_jobs_and_wait(AppState& state);

}  // namespace lumivex
