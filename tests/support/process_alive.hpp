// Whether a process id names a running process, for tests that check a child is gone, and the
// end of one a test left running.
#pragma once

#include <chrono>

namespace lumivex::test {

// True while the process runs; false once it has ended, collected by its parent or not.
bool process_alive(int pid);

// Waits up to `limit` for the process to end; whether it has.
bool ends_within(int pid, std::chrono::milliseconds limit);

// Ends the process at once (one a test left running on purpose); nothing when it is gone.
void end_process(int pid);

}  // namespace lumivex::test
