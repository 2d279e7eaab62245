// Requests to end on Windows: the console's Ctrl+C and Ctrl+Break and its close, and the session's
// end. A console's log-off and shutdown events never reach a process that has loaded user32 (both
// programs do), so a hidden top-level window of its own answers WM_QUERYENDSESSION and
// WM_ENDSESSION instead, and carries the reason Windows shows while work runs that the session's
// end would cut off. Windows has no SIGPIPE: a write to a closed pipe fails already.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"
#include "platform/process_signals.hpp"

namespace lumivex::platform {

namespace {

// How long Windows lets a process run on after its console was closed (the system's fixed
// time-out), less a margin for the end itself.
constexpr std::chrono::milliseconds kClosedConsoleTime{4500};
// Shown by Windows beside the program while it holds a log-off or shutdown back.
constexpr const wchar_t* kFinishingReason = L"正在停止录制并保存文件…";
constexpr const wchar_t* kSessionClass = L"LumivexSession";
// Posted to the session window: its reason is to follow the work.
constexpr UINT kFollowWork = WM_APP + 1;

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

std::atomic<std::int64_t> deadline_ticks{0};  // steady_clock ticks; 0 for none

std::atomic<bool> work_running{false};
std::atomic<bool> reason_set{false};
std::atomic<HWND> session_window{nullptr};

// Windows asks for the reason to be set as the work begins and cleared when it is over, and only
// from the thread that made the window: this is that thread, on its window's messages.
void follow_work(HWND hwnd) {
    const bool running = work_running.load();
    if (running == reason_set.load()) return;
    if (running) {
        ShutdownBlockReasonCreate(hwnd, kFinishingReason);
    } else {
        ShutdownBlockReasonDestroy(hwnd);
    }
    reason_set = running;
}

// Runs the callback once, on the caller's thread; false when nothing watches.
bool request_exit() {
    Watch& w = watch_state();
    std::lock_guard lock(w.mu);
    if (!w.active) return false;
    if (!w.called) {
        w.called = true;
        w.callback();
    }
    return true;
}

bool ends_the_session(DWORD type) {
    return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

// The system calls this on a thread of its own, so the callback may take locks.
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !ends_the_session(type)) return FALSE;
    if (ends_the_session(type)) {
        deadline_ticks = (std::chrono::steady_clock::now() + kClosedConsoleTime).time_since_epoch().count();
    }
    if (!request_exit()) return FALSE;
    // For a closed console Windows ends the process as soon as this returns; held here, the exit
    // path runs until the program ends on its own or Windows' time for it is up.
    if (ends_the_session(type)) Sleep(INFINITE);
    return TRUE;
}

LRESULT CALLBACK session_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case kFollowWork:
            follow_work(hwnd);
            return 0;
        case WM_QUERYENDSESSION:
            // Yes: the program ends; while work runs, Windows has its reason for the time it takes.
            return TRUE;
        case WM_ENDSESSION:
            if (wparam == FALSE) return 0;
            // Windows ends the process once this returns: the exit path runs until the program ends
            // on its own (or the user stops waiting for it).
            if (request_exit()) Sleep(INFINITE);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

// The session's window and its message loop, on a thread of their own for the life of the process.
void start_session_window() {
    std::thread([] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = session_proc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = kSessionClass;
        RegisterClassExW(&c);
        // Top-level, never shown: a message-only window gets no session messages.
        HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kSessionClass, L"Lumivex", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, c.hInstance, nullptr);
        if (hwnd == nullptr) return;
        session_window = hwnd;
        follow_work(hwnd);  // work that began before the window
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }).detach();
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
        start_session_window();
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

void set_session_work(bool running) {
    work_running = running;
    if (HWND hwnd = session_window.load()) PostMessageW(hwnd, kFollowWork, 0, 0);
}

bool session_end_reason_set() { return reason_set.load(); }

std::optional<std::chrono::steady_clock::time_point> exit_deadline() {
    const std::int64_t ticks = deadline_ticks.load();
    if (ticks == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

}  // namespace lumivex::platform
