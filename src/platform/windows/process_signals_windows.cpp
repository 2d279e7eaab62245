// Requests to end on Windows: the console's Ctrl+C and Ctrl+Break, and its close, log-off and
// shutdown events. Windows has no SIGPIPE: a write to a closed pipe fails already.
#include <windows.h>

#include <mutex>

#include "platform/platform.hpp"
#include "platform/process_signals.hpp"

namespace lumivex::platform {

namespace {

struct Watch {
    std::mutex mu;
    bool active = false;
    bool called = false;
    std::function<void()> callback;
};

Watch& watch_state() {
    static Watch* w = new Watch();  // kept: the handler may run while the program ends
    return *w;
}

bool ends_the_session(DWORD type) {
    return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

// The system calls this on a thread of its own, so the callback may take locks.
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !ends_the_session(type)) return FALSE;
    Watch& w = watch_state();
    {
        std::lock_guard lock(w.mu);
        if (!w.active) return FALSE;
        if (!w.called) {
            w.called = true;
            w.callback();
        }
    }
    // For a closed console, a log-off or a shutdown, Windows ends the process as soon as this
    // returns; held here, the exit path runs until the program ends on its own or Windows' time
    // for it is up.
    if (ends_the_session(type)) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void ignore_broken_pipes() {}

Result<std::unique_ptr<ExitRequests>> ExitRequests::watch(std::function<void()> on_request) {
    Watch& w = watch_state();
    {
        std::lock_guard lock(w.mu);
        if (w.active) return err("exit requests are watched already");
        w.active = true;
        w.called = false;
        w.callback = std::move(on_request);
    }
    static std::once_flag installed;
    static DWORD install_error = 0;
    std::call_once(installed, [] {
        if (!SetConsoleCtrlHandler(on_console_event, TRUE)) install_error = GetLastError();
    });
    if (install_error != 0) {
        std::lock_guard lock(w.mu);
        w.active = false;
        w.callback = nullptr;
        return err(os_error_text(os_error(static_cast<int>(install_error))));
    }
    return std::unique_ptr<ExitRequests>(new ExitRequests());
}

ExitRequests::~ExitRequests() {
    Watch& w = watch_state();
    std::lock_guard lock(w.mu);
    w.active = false;
    w.callback = nullptr;
}

}  // namespace lumivex::platform
