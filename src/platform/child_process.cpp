#include <thread>

#include "platform/child_process.hpp"

namespace lumivex {

Result<CapturedRun> run_captured(SpawnOptions options) {
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto child = ChildProcess::spawn(options);
    if (!child) return err(child.error());
    auto out = (*child)->take_stdout();
    auto errp = (*child)->take_stderr();
    CapturedRun run;
    // Both pipes are drained at once, so a child filling one of them never stalls.
    const auto drain = [](PipeReader& pipe, std::string& sink) {
        char buf[8192];
        long n;
        while ((n = pipe.read(buf, sizeof buf)) > 0) sink.append(buf, static_cast<std::size_t>(n));
    };
    std::thread err_thread([&] { drain(*errp, run.err); });
    drain(*out, run.out);
    err_thread.join();
    auto status = (*child)->wait();
    if (!status) return err(status.error());
    run.status = *status;
    return run;
}

}  // namespace lumivex
