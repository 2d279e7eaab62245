// Writes that fail for lack of room, for the tests of what a failed write does (POSIX only: the
// limit is a resource limit of the process).
#pragma once

#include <sys/resource.h>
#include <csignal>

namespace lumivex::test {

// Runs `f` with the process's file-size limit lowered to `bytes`, so that writes beyond it fail
// (with EFBIG) even for root. The limit and the signal's disposition are restored afterwards.
template <class F>
auto with_file_size_limit(rlim_t bytes, F f) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    auto result = f();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    return result;
}

}  // namespace lumivex::test
