/*
 * Wraps a started child's pipes and exit latch, and runs a child to its end with its output
 * captured. run_captured drains standard error on a thread and standard output on the caller's
 * thread. Meanwhile a watcher thread waits for the exit, then gives both readers one shared
 * deadline through finish_readers. The caller waits for the child, joins both threads, and only
 * then reports a drain failure or the exit status.
 */
#include "platform/child_process.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"
#include "runtime/clock.hpp"

namespace lumivex {

ChildProcess::ChildProcess(std::shared_ptr<Shared> shared, std::shared_ptr<Latch> exited, int in_fd,
                           int out_fd, int err_fd, bool kill_on_drop)
    : shared_(std::move(shared)), exited_(std::move(exited)), kill_on_drop_(kill_on_drop) {
    if (in_fd >= 0) stdin_ = std::make_unique<PipeWriter>(in_fd);
    if (out_fd >= 0) stdout_ = std::make_unique<PipeReader>(out_fd);
    if (err_fd >= 0) stderr_ = std::make_unique<PipeReader>(err_fd);
}

ChildProcess::~ChildProcess() {
    if (kill_on_drop_) {
        kill();
        // Blocks until the reaper sets the latch, so the child has been reaped before this object
        // is gone.
        exited_->wait();
    }
}

std::unique_ptr<PipeWriter> ChildProcess::take_stdin() { return std::move(stdin_); }
std::unique_ptr<PipeReader> ChildProcess::take_stdout() { return std::move(stdout_); }
std::unique_ptr<PipeReader> ChildProcess::take_stderr() { return std::move(stderr_); }

Waitable& ChildProcess::exited() { return *exited_; }

bool ChildProcess::has_exited() const { return exited_->is_set(); }

void finish_readers(std::initializer_list<std::pair<Latch*, PipeReader*>> readers,
                    std::chrono::steady_clock::duration bound) {
    // There is one deadline for all readers: with a 2 s bound and a first reader that needs 1.5 s,
    // the second gets 0.5 s.
    const auto until = std::chrono::steady_clock::now() + bound;
    for (const auto& [done, pipe] : readers) {
        const std::chrono::duration<double, std::nano> left =
            std::max(std::chrono::steady_clock::duration(0), until - std::chrono::steady_clock::now());
        // The remaining time, clamped at zero, is scaled by time_scale(); a pipe is cancelled only
        // when its reader missed the deadline and the pipe exists.
        if (!done->wait(std::chrono::duration_cast<std::chrono::nanoseconds>(left * time_scale())) && pipe)
            pipe->cancel();
    }
}

Result<CapturedRun> run_captured(SpawnOptions options) {
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto child = ChildProcess::spawn(options);
    if (!child) return err(child.error());
    ChildProcess& process = **child;
    const std::unique_ptr<PipeReader> out = process.take_stdout();
    const std::unique_ptr<PipeReader> errp = process.take_stderr();
    CapturedRun run;
    struct Drain {
        Latch done;
        std::exception_ptr failure;
    };
    Drain out_drain;
    Drain err_drain;
    // Both pipes are drained at once (standard output on this thread), so a child filling one of
    // them never stalls. A reader that could not keep what it read ends the child, and reads on
    // to the end of the stream so that the child is not left blocked before the kill reaches it.
    const auto drain = [&process](PipeReader& pipe, std::string& sink, Drain& d) {
        char buf[8192];
        long n;
        try {
            while ((n = pipe.read(buf, sizeof buf)) > 0) sink.append(buf, static_cast<std::size_t>(n));
        } catch (...) {
            d.failure = std::current_exception();
            process.kill();
            while (pipe.read(buf, sizeof buf) > 0) {
            }
        }
        d.done.set();
    };
    const auto bound_readers = [&] {
        (void)wait_any({&process.exited()});
        finish_readers({{&out_drain.done, out.get()}, {&err_drain.done, errp.get()}}, kReadersAfterExit);
    };
    std::thread err_thread;
    std::thread watch;
    try {
        err_thread = std::thread(drain, std::ref(*errp), std::ref(run.err), std::ref(err_drain));
        watch = std::thread(bound_readers);
    } catch (const std::system_error& e) {
        process.kill();
        // A reader that never started would never set its latch, and standard output is not
        // drained on this path, so those latches are set here before bound_readers runs.
        if (!err_thread.joinable()) err_drain.done.set();
        out_drain.done.set();
        bound_readers();
        if (err_thread.joinable()) err_thread.join();
        return err(platform::os_error_text(e.code()));
    }
    drain(*out, run.out, out_drain);
    auto status = process.wait();
    // The watcher is joined first because it cancels a standard error pipe that stays open, which
    // is what lets err_thread end.
    watch.join();
    err_thread.join();
    for (const Drain* d : {&out_drain, &err_drain}) {
        if (d->failure) std::rethrow_exception(d->failure);
    }
    if (!status) return err(status.error());
    run.status = *status;
    return run;
}

}  // namespace lumivex
