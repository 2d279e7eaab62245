// Whether a process id names a running process, for tests that check a child is gone.
#pragma once

#include <chrono>

namespace lumivex::test {

// True while the process runs; false once it has ended, collected by its parent or not.
bool process_alive(int pid);

// Waits up to `limit` for the process to end; whether it has.
bool ends_within(int pid, std::chrono::milliseconds limit);

}  // namespace lumivex::test
