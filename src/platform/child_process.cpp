#include "platform/child_process.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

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
        exited_->wait();
    }
}

std::unique_ptr<PipeWriter> ChildProcess::take_stdin() { return std::move(stdin_); }
std::unique_ptr<PipeReader> ChildProcess::take_stdout() { return std::move(stdout_); }
std::unique_ptr<PipeReader> ChildProcess::take_stderr() { return std::move(stderr_); }

Waitable& ChildProcess::exited() { return *exited_; }

bool ChildProcess::has_exited() const { return exited_->is_set(); }

void end_child(ChildProcess& child, std::chrono::nanoseconds grace) {
    if (!child.has_exited()) {
        (void)child.interrupt();
        (void)wait_any({&child.exited()}, grace);
    }
    child.kill();
    (void)child.wait();
}

Result<CapturedRun> run_captured(SpawnOptions options) {
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto child = ChildProcess::spawn(options);
    if (!child) return err(child.error());
    ChildProcess& process = **child;
    auto out = process.take_stdout();
    auto errp = process.take_stderr();
    CapturedRun run;
    // Both pipes are drained at once, so a child filling one of them never stalls.
    const auto drain = [](PipeReader& pipe, std::string& sink) {
        char buf[8192];
        long n;
        while ((n = pipe.read(buf, sizeof buf)) > 0) sink.append(buf, static_cast<std::size_t>(n));
    };
    std::exception_ptr err_failure;
    std::thread err_thread;
    try {
        err_thread = std::thread([&] {
            try {
                drain(*errp, run.err);
            } catch (...) {
                err_failure = std::current_exception();
            }
        });
    } catch (const std::system_error& e) {
        process.kill();
        return err(platform::os_error_text(e.code()));
    }
    try {
        drain(*out, run.out);
    } catch (...) {
        // The other reader ends only once the child's end of its pipe closes.
        process.kill();
        out.reset();
        err_thread.join();
        throw;
    }
    err_thread.join();
    if (err_failure) {
        process.kill();
        std::rethrow_exception(err_failure);
    }
    auto status = process.wait();
    if (!status) return err(status.error());
    run.status = *status;
    return run;
}

}  // namespace lumivex
