// Whether a process id names a running process, for tests that check a child is gone.
#pragma once

namespace lumivex::test {

// True while the process runs; false once it has ended, collected by its parent or not.
bool process_alive(int pid);

}  // namespace lumivex::test
