#include "support/process_alive.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace lumivex::test {

bool process_alive(int pid) {
#ifdef _WIN32
    // A process that has ended keeps its object (and id) while someone holds a handle to it.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    return ::kill(pid, 0) == 0;
#endif
}

}  // namespace lumivex::test
