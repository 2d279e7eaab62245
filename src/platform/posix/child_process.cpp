#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

extern char** environ;

namespace lumivex {

// A pipe of its own that cancel() writes to, watched beside the stream by every read.
struct PipeReader::Cancel {
    int wake[2] = {-1, -1};
    Cancel() {
        if (::pipe2(wake, O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    }
    ~Cancel() {
        for (int fd : wake) {
            if (fd >= 0) ::close(fd);
        }
    }
};

PipeReader::PipeReader(int fd) : fd_(fd), cancel_(std::make_unique<Cancel>()) {}

PipeReader::~PipeReader() {
    if (fd_ >= 0) ::close(fd_);
}

void PipeReader::cancel() {
    if (cancel_->wake[1] < 0) return;
    const char byte = 1;
    while (::write(cancel_->wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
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
        if (cancel_->wake[0] >= 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel_->wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (fds[1].revents != 0) return 0;
        }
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

// A descriptor the child gets as 0, 1 or 2 must not itself be one of those, or setting up one of
// them would overwrite another; this moves it above 2 when it is not.
int keep_above_standard(Fd& fd) {
    if (fd.get() > 2) return 0;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    fd.reset(moved);
    return 0;
}

// Everything the child needs, made before the fork: after it only async-signal-safe calls run.
struct ExecPlan {
    std::vector<std::string> candidates;  // the paths to execute, tried in order
    std::vector<const char*> candidate_ptrs;
    std::vector<char*> argv;
    std::vector<std::string> env_entries;
    std::vector<char*> envp;
    int stdio[3] = {-1, -1, -1};  // what becomes descriptors 0, 1 and 2; each above 2
    int max_fd = 1024;            // for closing descriptors where close_range is missing
    pid_t parent = 0;
    bool dies_with_program = true;
};

// The places posix_spawnp would look for a bare name: each entry of PATH (empty meaning the
// current folder), or the system's default list without PATH.
std::vector<std::string> search_candidates(const std::string& program, bool search_path) {
    if (!search_path || program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string_view list = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    for (const std::string& dir : platform::split_path_list(list)) {
        out.push_back(dir.empty() ? program : dir + "/" + program);
    }
    return out;
}

[[noreturn]] void child_fail(int report, int code) {
    (void)!::write(report, &code, sizeof code);
    ::_exit(127);
}

// In the child, between fork and exec.
[[noreturn]] void exec_child(const ExecPlan& plan, int report) {
    // Killed as soon as the thread that forked it ends. That thread lives as long as the program
    // (see Spawner), so the child never outlives the program, however the program ends; one that
    // ended before this call took effect is seen as a changed parent.
    if (plan.dies_with_program) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report, errno);
        if (::getppid() != plan.parent) ::_exit(127);
    }

    // Default dispositions and an empty mask, whatever this program set for itself (it ignores
    // SIGPIPE and catches the signals that ask it to end).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

    for (int target = 0; target < 3; ++target) {
        if (::dup2(plan.stdio[target], target) < 0) child_fail(report, errno);
    }
    // No other descriptor of the program (sockets, open files, GUI connections) reaches the child:
    // all above 2 are closed by the exec, the report pipe among them.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < plan.max_fd; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    int failure = ENOENT;
    bool denied = false;
    for (const char* path : plan.candidate_ptrs) {
        ::execve(path, plan.argv.data(), plan.envp.data());
        // The same choices as the system's own search: go on past what is not there, remember a
        // refusal, stop at anything else.
        if (errno == EACCES) {
            denied = true;
        } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV &&
                   errno != ETIMEDOUT) {
            failure = errno;
            break;
        }
    }
    child_fail(report, denied && failure == ENOENT ? EACCES : failure);
}

// Forks and executes; 0 and the child's pid, or the error code of the fork or of the exec.
int fork_exec(const ExecPlan& plan, pid_t& pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    pid = ::fork();
    if (pid < 0) {
        const int code = errno;
        ::close(report[0]);
        ::close(report[1]);
        return code;
    }
    if (pid == 0) exec_child(plan, report[1]);
    ::close(report[1]);
    // The pipe closes without a word when the exec succeeded.
    int code = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        pid_t r;
        do {
            r = ::waitpid(pid, nullptr, 0);
        } while (r < 0 && errno == EINTR);
        return code;
    }
    return 0;
}

// The one thread that forks every child. PR_SET_PDEATHSIG follows the thread that forked, not
// the process: forked from a task's thread, a child would be killed when that task ends. This
// thread is started once and lives until the program ends.
class Spawner {
public:
    // The spawner, started on first use; none (with the system's text) when its thread cannot
    // be started, in which case a later call tries again.
    static Spawner* get(std::string& error) {
        static std::mutex mu;
        static Spawner* instance = nullptr;  // never destroyed: its thread may run until the end
        std::lock_guard lock(mu);
        if (instance != nullptr) return instance;
        auto* made = new Spawner();
        try {
            std::thread([made] { made->serve(); }).detach();
        } catch (const std::system_error& e) {
            delete made;
            error = platform::os_error_text(e.code());
            return nullptr;
        }
        instance = made;
        return instance;
    }

    // Runs fork_exec on the spawner's thread and waits for it.
    int run(const ExecPlan& plan, pid_t& pid) {
        Job job{&plan};
        std::unique_lock lock(mu_);
        jobs_.push_back(&job);
        cv_.notify_all();
        cv_.wait(lock, [&] { return job.done; });
        pid = job.pid;
        return job.code;
    }

private:
    struct Job {
        const ExecPlan* plan;
        pid_t pid = -1;
        int code = 0;
        bool done = false;
    };

    [[noreturn]] void serve() {
        std::unique_lock lock(mu_);
        while (true) {
            cv_.wait(lock, [&] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            job->code = fork_exec(*job->plan, job->pid);
            lock.lock();
            job->done = true;
            cv_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job*> jobs_;
};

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
    std::string no_spawner;
    Spawner* spawner = Spawner::get(no_spawner);
    if (spawner == nullptr) return err(no_spawner);

    Pipe in;
    Pipe out;
    Pipe errp;
    Fd null_in;
    Fd null_out;
    const auto open_null = [](Fd& fd, int flags) {
        fd.reset(::open("/dev/null", flags | O_CLOEXEC));
        return fd.get() < 0 ? errno : 0;
    };
    if (int e = options.pipe_stdin ? make_pipe(in) : open_null(null_in, O_RDONLY)) {
        return err(platform::os_error_text(platform::os_error(e)));
    }
    if (int e = options.pipe_stdout ? make_pipe(out) : open_null(null_out, O_WRONLY)) {
        return err(platform::os_error_text(platform::os_error(e)));
    }
    if (options.pipe_stderr) {
        if (int e = make_pipe(errp)) return err(platform::os_error_text(platform::os_error(e)));
    } else if (null_out.get() < 0) {
        if (int e = open_null(null_out, O_WRONLY)) return err(platform::os_error_text(platform::os_error(e)));
    }
    Fd& child_in = options.pipe_stdin ? in.read : null_in;
    Fd& child_out = options.pipe_stdout ? out.write : null_out;
    Fd& child_err = options.pipe_stderr ? errp.write : null_out;
    for (Fd* fd : {&child_in, &child_out, &child_err}) {
        if (int e = keep_above_standard(*fd)) return err(platform::os_error_text(platform::os_error(e)));
    }

    ExecPlan plan;
    plan.candidates = search_candidates(options.program, options.search_path);
    for (const std::string& c : plan.candidates) plan.candidate_ptrs.push_back(c.c_str());
    plan.argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& a : options.args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    // The environment is copied here, on the caller's thread, so that the fork never reads an
    // environment another thread is changing.
    if (options.environment) {
        plan.env_entries = *options.environment;
    } else {
        for (char** e = environ; *e != nullptr; ++e) plan.env_entries.emplace_back(*e);
    }
    for (std::string& e : plan.env_entries) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    plan.stdio[0] = child_in.get();
    plan.stdio[1] = child_out.get();
    plan.stdio[2] = child_err.get();
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        plan.max_fd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
    }
    plan.parent = ::getpid();
    plan.dies_with_program = options.kill_on_drop;

    pid_t pid = -1;
    if (int e = spawner->run(plan, pid)) return err(platform::os_error_text(platform::os_error(e)));

    auto shared = std::make_shared<Shared>();
    shared->pid = pid;
    try {
        std::thread([shared] { reap(shared); }).detach();
    } catch (const std::system_error& e) {
        // Without its reaper nobody would see the child end: it is not kept.
        ::kill(pid, SIGKILL);
        reap(shared);
        return err(platform::os_error_text(e.code()));
    }

    return std::unique_ptr<ChildProcess>(new ChildProcess(shared, shared->exited, in.write.release(),
                                                          out.read.release(), errp.read.release(),
                                                          options.kill_on_drop));
}

Result<ExitStatus> ChildProcess::wait() {
    exited_->wait();
    std::lock_guard lock(shared_->mu);
    if (shared_->wait_failed) return err(platform::os_error_text(platform::os_error(shared_->wait_errno)));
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
