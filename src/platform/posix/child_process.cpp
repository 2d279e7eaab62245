#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"

extern char** environ;

namespace lumivex {

PipeReader::~PipeReader() {
    if (fd_ >= 0) ::close(fd_);
}

PipeWriter::~PipeWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool PipeWriter::write_all(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

long PipeReader::read(char* buf, std::size_t n) {
    while (true) {
        const ssize_t r = ::read(fd_, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

// Shared by the handle and the reaper thread, so that a child left running after its handle is
// gone is still reaped.
struct ChildProcess::Shared {
    pid_t pid = -1;
    std::mutex mu;  // guards reaped/status against kill(): a reaped pid may belong to someone else
    bool reaped = false;
    bool wait_failed = false;
    int wait_errno = 0;
    int code = 0;
    std::shared_ptr<Latch> exited = std::make_shared<Latch>();
};

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

int make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return 0;
}

}  // namespace

void ChildProcess::reap(const std::shared_ptr<Shared>& shared) {
    // Wait without reaping first, so that kill() never signals a pid that was handed on.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(shared->pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    const int wait_errno = rc != 0 ? errno : 0;
    {
        std::lock_guard lock(shared->mu);
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(shared->pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        shared->reaped = true;
        if (r < 0) {
            shared->wait_failed = true;
            shared->wait_errno = wait_errno != 0 ? wait_errno : errno;
        } else if (WIFEXITED(status)) {
            shared->code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            shared->code = -WTERMSIG(status);
        }
    }
    shared->exited->set();
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const SpawnOptions& options) {
    Pipe in;
    Pipe out;
    Pipe errp;
    if (options.pipe_stdin) {
        if (int e = make_pipe(in)) return err(platform::os_error_text(e));
    }
    if (options.pipe_stdout) {
        if (int e = make_pipe(out)) return err(platform::os_error_text(e));
    }
    if (options.pipe_stderr) {
        if (int e = make_pipe(errp)) return err(platform::os_error_text(e));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipe_stdin) {
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options.pipe_stdout) {
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (options.pipe_stderr) {
        posix_spawn_file_actions_adddup2(&actions, errp.write.get(), 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    // The child starts with default signal dispositions and an empty signal mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(options.args.size() + 2);
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    if (options.environment) {
        for (const std::string& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    char** env = options.environment ? envp.data() : environ;

    pid_t pid = -1;
    const int rc = options.search_path
                       ? posix_spawnp(&pid, options.program.c_str(), &actions, &attr, argv.data(), env)
                       : posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return err(platform::os_error_text(rc));

    auto shared = std::make_shared<Shared>();
    shared->pid = pid;
    std::thread([shared] { reap(shared); }).detach();

    in.read.reset();
    out.write.reset();
    errp.write.reset();
    return std::unique_ptr<ChildProcess>(new ChildProcess(shared, shared->exited, in.write.release(),
                                                          out.read.release(), errp.read.release(),
                                                          options.kill_on_drop));
}

Result<ExitStatus> ChildProcess::wait() {
    exited_->wait();
    std::lock_guard lock(shared_->mu);
    if (shared_->wait_failed) return err(platform::os_error_text(shared_->wait_errno));
    return ExitStatus{shared_->code};
}

void ChildProcess::kill() {
    std::lock_guard lock(shared_->mu);
    if (!shared_->reaped) ::kill(shared_->pid, SIGKILL);
}

bool ChildProcess::interrupt() {
    std::lock_guard lock(shared_->mu);
    return !shared_->reaped && ::kill(shared_->pid, SIGINT) == 0;
}

int ChildProcess::pid() const { return shared_->pid; }

}  // namespace lumivex
