// The reason the program gives Windows for holding a log-off or shutdown back: set on its session
// window while a recording or job runs, cleared when none does, and no longer only when Windows
// asks whether the session may end.
#include <windows.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process_signals.hpp"
#include "state/running_tasks.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

using namespace std::chrono_literals;

// This process's session window, once it is there.
HWND own_session_window() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        HWND found = nullptr;
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                wchar_t name[64] = L"";
                GetClassNameW(hwnd, name, 64);
                if (owner != GetCurrentProcessId() || std::wstring(name) != L"LumivexSession") return TRUE;
                *reinterpret_cast<HWND*>(data) = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found != nullptr) return found;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// Whether the reason comes to be `set` within a few seconds (the window's thread sets it).
bool reason_becomes(bool set) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (platform::session_end_reason_set() != set) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class SessionEnd : public test::StateFixture {};

TEST_F(SessionEnd, TheReasonIsSetWhileAJobRunsAndOnlyThen) {
    auto watch = platform::ExitRequests::watch([] {});
    ASSERT_TRUE(watch) << watch.error();
    const HWND session = own_session_window();
    ASSERT_NE(session, nullptr);

    // Asked whether the session may end with nothing running: no reason.
    DWORD_PTR may_end = 0;
    ASSERT_NE(
        SendMessageTimeoutW(session, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &may_end),
        0);
    EXPECT_EQ(may_end, TRUE);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(platform::session_end_reason_set());

    (void)register_running_task(state(), "recording");
    EXPECT_TRUE(reason_becomes(true));
    (void)register_running_task(state(), "split");
    unregister_running_task(state(), "recording");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(platform::session_end_reason_set()) << "one job still runs";
    unregister_running_task(state(), "split");
    EXPECT_TRUE(reason_becomes(false));
}

}  // namespace
}  // namespace lumivex
