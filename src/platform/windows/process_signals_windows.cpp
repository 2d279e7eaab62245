// Requests to end on Windows: the console's Ctrl+C, Ctrl+Break and close events. Windows has no
// SIGPIPE: a write to a closed pipe fails already.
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

// The system calls this on a thread of its own, so the callback may take locks.
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    Watch& w = watch_state();
    std::lock_guard lock(w.mu);
    if (!w.active) return FALSE;
    if (!w.called) {
        w.called = true;
        w.callback();
    }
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
