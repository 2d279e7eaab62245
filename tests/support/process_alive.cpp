#include "support/process_alive.hpp"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>

#include <fstream>
#include <string>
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
    if (::kill(pid, 0) != 0) return false;
    // A zombie has ended: only its parent (init, for an orphan) has not collected it yet.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 1, 2, " Z") != 0;
#endif
}

bool ends_within(int pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (process_alive(pid) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !process_alive(pid);
}

void end_process(int pid) {
#ifdef _WIN32
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process) return;
    TerminateProcess(process, 1);
    CloseHandle(process);
#else
    ::kill(pid, SIGKILL);
#endif
}

}  // namespace lumivex::test
