#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"
#include "platform/process_signals.hpp"

namespace lumivex::platform {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes a byte into this pipe (all a signal handler may do safely); the watch
// thread reads it and runs the callback. Made once and kept for the life of the process, since
// the thread is never joined.
struct Watch {
    int read_fd = -1;
    int write_fd = -1;
    std::mutex mu;
    bool active = false;  // an ExitRequests lives, with this callback
    std::function<void()> callback;
    bool called = false;
};

Watch* g_watch = nullptr;

extern "C" void on_exit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_watch->write_fd, &byte, 1);
    errno = saved;
}

void serve(Watch* w) {
    while (true) {
        char byte;
        const ssize_t n = ::read(w->read_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard lock(w->mu);
        if (w->active && !w->called) {
            w->called = true;
            w->callback();
        }
    }
}

// The pipe and its thread, made on first use; a failure is tried again next time.
Result<Watch*> watch_thread() {
    static std::mutex mu;
    std::lock_guard lock(mu);
    if (g_watch != nullptr) return g_watch;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return err(last_os_error_text());
    // A full pipe drops the byte: one pending request is enough.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    auto* w = new Watch();
    w->read_fd = fds[0];
    w->write_fd = fds[1];
    try {
        std::thread([w] { serve(w); }).detach();
    } catch (const std::system_error& e) {
        ::close(fds[0]);
        ::close(fds[1]);
        delete w;
        return err(os_error_text(e.code()));
    }
    g_watch = w;
    return w;
}

}  // namespace

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

Result<std::unique_ptr<ExitRequests>> ExitRequests::watch(std::function<void()> on_request) {
    auto w = watch_thread();
    if (!w) return err(w.error());
    {
        std::lock_guard lock((*w)->mu);
        if ((*w)->active) return err("exit requests are watched already");
        (*w)->active = true;
        (*w)->callback = std::move(on_request);
        (*w)->called = false;
    }
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kExitSignals) ::sigaction(sig, &action, nullptr);
    return std::unique_ptr<ExitRequests>(new ExitRequests());
}

ExitRequests::~ExitRequests() {
    for (int sig : kExitSignals) ::signal(sig, SIG_DFL);
    // Waits for a callback that is running.
    std::lock_guard lock(g_watch->mu);
    g_watch->active = false;
    g_watch->callback = nullptr;
}

// A signal gives the exit path all the time it needs.
std::optional<std::chrono::steady_clock::time_point> exit_deadline() { return std::nullopt; }

// A session's end here is the signals above, which hold no reason.
void set_session_work(bool) {}
bool session_end_reason_set() { return false; }

}  // namespace lumivex::platform
