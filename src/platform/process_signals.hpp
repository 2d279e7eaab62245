// The program's own signals: a write to a pipe whose reader has gone fails instead of ending the
// program, and the requests to end it (SIGTERM, SIGINT, SIGHUP here; on Windows the console's
// events, a log-off and a shutdown) take the program's normal exit path instead of killing it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "util/result.hpp"

namespace lumivex::platform {

// From now on a write to a broken pipe fails (EPIPE) and the program goes on. Children still
// start with the default.
void ignore_broken_pipes();

// While an ExitRequests lives, a request to end calls `on_request`, once, on a thread of the
// platform layer (never in the signal's own context), and does not end the program. The callback
// must return soon and must not destroy the ExitRequests. Once it is gone, such a request ends
// the program as by default again. One may live at a time.
class ExitRequests {
public:
    // Fails with the system's text when the watch cannot be set up.
    static Result<std::unique_ptr<ExitRequests>> watch(std::function<void()> on_request);
    ~ExitRequests();
    ExitRequests(const ExitRequests&) = delete;
    ExitRequests& operator=(const ExitRequests&) = delete;

private:
    ExitRequests() = default;
};

// When the system ends the program whatever its exit path is still doing (a closed console on
// Windows: about 5 s after the request); none while no such request came.
std::optional<std::chrono::steady_clock::time_point> exit_deadline();

// Whether work runs that the end of the session would cut off (recordings, file jobs). On Windows
// the program's session window sets its reason for holding a log-off or shutdown back (shown
// beside the program) while such work runs, and clears it once none does; nothing happens
// elsewhere. Never blocks; any thread.
void set_session_work(bool running);
// Whether the session window has its reason set now (asked of Windows on that window's own
// thread); false where there is none.
bool session_end_reason_set();

}  // namespace lumivex::platform
