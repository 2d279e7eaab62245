/*
 * Hands out standard input one line at a time, and lets another thread stop a reader that is
 * blocked. next() keeps the bytes it has read in pending and returns each line without its line
 * feed. At end of input it returns the last text that has no line feed. It polls descriptor 0
 * together with a wake pipe, so end() can interrupt the wait.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/input_lines.hpp"
#include "platform/platform.hpp"

namespace lumivex::platform {

// Standard input is polled together with a pipe that end() writes into.
struct InputLines::Impl {
    int wake_read = -1;
    int wake_write = -1;
    std::atomic<bool> ended{false};
    bool at_end = false;
    std::string pending;      // read but not yet handed out
    // Lets the next search start where the last one stopped: with "ab" held, scanned is 2, and
    // after "c\n" arrives the search for '\n' starts at 2.
    std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed

    ~Impl() {
        if (wake_read >= 0) ::close(wake_read);
        if (wake_write >= 0) ::close(wake_write);
    }
};

InputLines::InputLines(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InputLines::~InputLines() = default;

Result<std::unique_ptr<InputLines>> InputLines::open() {
    auto impl = std::make_unique<Impl>();
    int fds[2];
    // With a non-blocking write end, end() never blocks. Since the byte is never read, the pipe
    // stays readable, so every later poll returns at once.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return err(last_os_error_text());
    impl->wake_read = fds[0];
    impl->wake_write = fds[1];
    return std::unique_ptr<InputLines>(new InputLines(std::move(impl)));
}

void InputLines::end() {
    // The flag is stored before the byte is written, so a poll woken by the byte sees ended at the
    // loop test.
    impl_->ended.store(true);
    const char byte = 1;
    (void)!::write(impl_->wake_write, &byte, 1);
}

std::optional<std::string> InputLines::next() {
    Impl& in = *impl_;
    while (!in.ended.load()) {
        if (const auto nl = in.pending.find('\n', in.scanned); nl != std::string::npos) {
            std::string line = in.pending.substr(0, nl);
            in.pending.erase(0, nl + 1);
            in.scanned = 0;
            return line;
        }
        in.scanned = in.pending.size();
        if (in.at_end) {
            if (in.pending.empty()) return std::nullopt;
            std::string last = std::move(in.pending);
            in.pending.clear();
            in.scanned = 0;
            return last;
        }
        pollfd fds[2] = {{0, POLLIN, 0}, {in.wake_read, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (fds[1].revents != 0) continue;  // ended: the loop's test sees it
        if (fds[0].revents == 0) continue;
        char buf[65536];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        // A zero-byte read means end of input; the next round hands out whatever is still pending.
        if (n == 0) {
            in.at_end = true;
        } else {
            in.pending.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Reached only after end(); any text still pending is not returned.
    return std::nullopt;
}

}  // namespace lumivex::platform
