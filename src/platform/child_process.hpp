// A child process started from an argument vector (never through a shell): standard input the null
// device, standard output and error as pipes or the null device, killable, killed when dropped
// unless asked otherwise, and its exit observable as an event to wait on with other events.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/waitable.hpp"
#include "util/result.hpp"

namespace lumivex {

struct SpawnOptions {
    std::string program;            // a path, or a bare name looked up on PATH when search_path
    std::vector<std::string> args;  // the arguments after the program name
    bool search_path = false;
    // The whole environment as NAME=value entries; none inherits this process's environment.
    std::optional<std::vector<std::string>> environment;
    bool pipe_stdin = false;  // otherwise the null device; only test drivers write to a child
    bool pipe_stdout = true;  // otherwise the null device
    bool pipe_stderr = true;
    bool hide_window = false;  // no console window (Windows); nothing to do elsewhere
    // Windows: interrupt() sends the key "q" through a standard input pipe kept for it, which
    // ffmpeg takes as its quit key; unlike a console break it reaches a child without a console.
    // Elsewhere the interrupt stays SIGINT and standard input the null device.
    bool quit_key = false;
    // Killed when its ChildProcess is dropped and when this program ends; otherwise left to run
    // to its own end (a remux that would leave a cut-off file, a file manager).
    bool kill_on_drop = true;
};

// The read end of a pipe from the child.
class PipeReader {
public:
    explicit PipeReader(int fd);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Reads up to n bytes: the count, 0 at the end of the stream, -1 on an error.
    long read(char* buf, std::size_t n);
    int fd() const { return fd_; }

    // Ends the stream for its reader, a read under way included, from any thread: a process the
    // child started may hold the pipe's other end long after the child itself has ended.
    void cancel();

private:
    struct Cancel;
    int fd_;
    std::unique_ptr<Cancel> cancel_;
};

// The write end of a pipe to the child.
class PipeWriter {
public:
    explicit PipeWriter(int fd) : fd_(fd) {}
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // Writes all of `data`; false when the pipe is broken.
    bool write_all(std::string_view data);

private:
    int fd_;
};

struct ExitStatus {
    // The exit code; a process ended by a signal reports minus the signal number.
    int code = 0;
    bool success() const { return code == 0; }
};

class ChildProcess {
public:
    // Starts the program; the error is the system's text for why it could not be started.
    static Result<std::unique_ptr<ChildProcess>> spawn(const SpawnOptions& options);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The pipes, each handed out once (null when not piped or already taken).
    std::unique_ptr<PipeWriter> take_stdin();
    std::unique_ptr<PipeReader> take_stdout();
    std::unique_ptr<PipeReader> take_stderr();

    // Set once the child has ended and been reaped.
    Waitable& exited();
    bool has_exited() const;

    // Blocks until the child has ended; the status, or the system's text when waiting failed.
    Result<ExitStatus> wait();

    // Ends the child at once unless it has been reaped already; a failure is ignored.
    void kill();

    // Asks the child to finish on its own (SIGINT; on Windows the quit key for a child started
    // with quit_key, else a console break for one started with hide_window), as ffmpeg takes it
    // to close its output properly. False when the request could not be delivered (or the child
    // is gone).
    bool interrupt();

    int pid() const;

private:
    struct Shared;
    static void reap(const std::shared_ptr<Shared>& shared);
    ChildProcess(std::shared_ptr<Shared> shared, std::shared_ptr<Latch> exited, int in_fd, int out_fd,
                 int err_fd, bool kill_on_drop);

    std::shared_ptr<Shared> shared_;  // what the platform keeps of the child, shared with its reaper
    std::shared_ptr<Latch> exited_;
    std::unique_ptr<PipeWriter> stdin_;
    std::unique_ptr<PipeReader> stdout_;
    std::unique_ptr<PipeReader> stderr_;
    bool kill_on_drop_;
};

// After a child has ended, gives the readers of its pipes `bound` (real time) in all to reach the
// ends of their streams (each sets its latch there), then cancels the pipes of those that have
// not: a process the child started may hold the other ends open for good.
void finish_readers(std::initializer_list<std::pair<Latch*, PipeReader*>> readers,
                    std::chrono::steady_clock::duration bound);
constexpr std::chrono::seconds kReadersAfterExit{2};

struct CapturedRun {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs a program to its end with both outputs captured in full (what it wrote before it ended; a
// process it started that keeps the pipes open is not waited for beyond finish_readers' bound).
// The error is the system's text when the program could not be started or waited for.
Result<CapturedRun> run_captured(SpawnOptions options);

}  // namespace lumivex
