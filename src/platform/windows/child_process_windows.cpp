// ChildProcess on CreateProcessW: a quoted command line built from the argument vector, anonymous
// pipes handed to the child through an explicit handle list (so concurrent spawns never leak each
// other's pipe ends), no console window for hidden runs, a bare name looked up on PATH only, and
// TerminateProcess for a kill, and the quit key "q" on a pipe or a console break for an interrupt.
// Children killed on drop sit in one job object that kills them when this program ends, however
// it ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex {

// The pipes from a child are read overlapped, so that a read can wait for either its data or
// cancel()'s event.
struct PipeReader::Cancel {
    HANDLE io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Cancel() {
        if (io) CloseHandle(io);
        if (cancelled) CloseHandle(cancelled);
    }
};

PipeReader::PipeReader(int fd) : fd_(fd), cancel_(std::make_unique<Cancel>()) {}

PipeReader::~PipeReader() {
    if (fd_ >= 0) _close(fd_);
}

void PipeReader::cancel() {
    if (cancel_->cancelled) SetEvent(cancel_->cancelled);
}

PipeWriter::~PipeWriter() {
    if (fd_ >= 0) _close(fd_);
}

bool PipeWriter::write_all(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const int n = _write(fd_, data.data() + done, static_cast<unsigned>(data.size() - done));
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

long PipeReader::read(char* buf, std::size_t n) {
    const HANDLE cancelled = cancel_->cancelled;
    if (cancelled && WaitForSingleObject(cancelled, 0) == WAIT_OBJECT_0) return 0;
    const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (pipe == INVALID_HANDLE_VALUE || !cancel_->io) return -1;
    OVERLAPPED ov{};
    ov.hEvent = cancel_->io;
    DWORD got = 0;
    if (!ReadFile(pipe, buf, static_cast<DWORD>(n), &got, &ov)) {
        DWORD e = GetLastError();
        if (e == ERROR_IO_PENDING) {
            const HANDLE waits[2] = {ov.hEvent, cancelled};
            if (WaitForMultipleObjects(cancelled ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                CancelIoEx(pipe, &ov);
            e = GetOverlappedResult(pipe, &ov, &got, TRUE) ? 0 : GetLastError();
        }
        // A pipe whose writer has gone reports an error here; for us that is the end of the
        // stream, and so is a read that cancel() called off.
        if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || e == ERROR_OPERATION_ABORTED) return 0;
        if (e != 0) return -1;
    }
    return static_cast<long>(got);
}

struct ChildProcess::Shared {
    HANDLE process = nullptr;
    DWORD pid = 0;
    std::mutex mu;
    HANDLE quit_input = nullptr;  // our end of the child's standard input, for the quit key
    bool reaped = false;
    bool killed = false;     // ended by kill(): reported with a negative code
    bool own_group = false;  // in this program's console, as a process group of its own
    bool wait_failed = false;
    DWORD wait_error = 0;
    int code = 0;
    std::shared_ptr<Latch> exited = std::make_shared<Latch>();
    ~Shared() {
        if (process) CloseHandle(process);
        if (quit_input) CloseHandle(quit_input);
    }
};

namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() { reset(); }
    void reset(HANDLE n = nullptr) {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = n;
    }
    HANDLE release() {
        HANDLE r = h;
        h = nullptr;
        return r;
    }
};

// Quotes one argument so that the child's command-line parser gives it back unchanged.
void append_argument(std::wstring& cmd, const std::wstring& arg) {
    if (!cmd.empty()) cmd += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            cmd.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            cmd.append(backslashes * 2 + 1, L'\\');
        } else {
            cmd.append(backslashes, L'\\');
        }
        cmd += *it;
    }
    cmd += L'"';
}

// A pipe to the child: its end is inheritable, ours is not.
DWORD make_input_pipe(Handle& read, Handle& write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return GetLastError();
    read.reset(r);
    write.reset(w);
    SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
    return 0;
}

// A pipe from the child: its end is inheritable; ours is not, and is overlapped, which an anonymous pipe
// cannot be: a named pipe of this process's own, one instance, local clients only.
DWORD make_output_pipe(Handle& read, Handle& write) {
    static std::atomic<unsigned long> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\lumivex-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1));
    constexpr DWORD kBuffer = 65536;
    const HANDLE r = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBuffer, kBuffer, 0,
        nullptr);
    if (r == INVALID_HANDLE_VALUE) return GetLastError();
    read.reset(r);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE w = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
    if (w == INVALID_HANDLE_VALUE) return GetLastError();
    write.reset(w);
    return 0;
}

// The null device, inheritable; 0 or the system's error.
DWORD open_null(Handle& h, bool for_writing) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE n = CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (n == INVALID_HANDLE_VALUE) return GetLastError();
    h.reset(n);
    return 0;
}

// The exit code a killed child reports, as SIGKILL would read elsewhere.
constexpr int kKilledCode = -9;

// The job every child killed on drop is put in. Its handle is never closed by us: the system
// closes it when this program ends, and KILL_ON_JOB_CLOSE then ends the children too.
Result<HANDLE> kill_on_close_job() {
    static std::mutex mu;
    static HANDLE job = nullptr;
    std::lock_guard lock(mu);
    if (job) return job;
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) return err(platform::last_os_error_text());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const std::string text = platform::last_os_error_text();
        CloseHandle(j);
        return err(text);
    }
    job = j;
    return job;
}

// A bare name on PATH alone: CreateProcessW would look in this program's folder and the current
// one first, where a planted ffmpeg.exe must not be picked up.
Result<std::wstring> find_on_path(const std::wstring& name) {
    const std::wstring path_var = platform::env_wide(L"PATH").value_or(L"");
    std::wstring found(MAX_PATH, L'\0');
    while (true) {
        const DWORD len = SearchPathW(path_var.c_str(), name.c_str(), L".exe",
                                      static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (len == 0) return err(platform::last_os_error_text());
        if (len < found.size()) {
            found.resize(len);
            return found;
        }
        found.resize(len);
    }
}

struct AttributeList {
    std::vector<char> buf;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    ~AttributeList() {
        if (list) DeleteProcThreadAttributeList(list);
    }
};

// Attaching to another console is process-wide: one interrupt at a time, and no spawn while this
// process sits in a child's console (it would take that console for its own).
std::mutex g_console_mu;

// Called with g_console_mu held.
bool has_console() {
    DWORD ours[1];
    return GetConsoleProcessList(ours, 1) != 0;
}

// While this process sits in a child's console, the break it sends reaches it too. The handler is
// installed for that moment only (it would swallow the user's own Ctrl+C for good otherwise), and
// it says when the break has come, so that it is not removed before.
HANDLE g_break_seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI survive_console_break(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(g_break_seen);
    return TRUE;
}

// How long the break may take to come back to this process before its handler goes.
constexpr DWORD kBreakEchoMs = 1000;

int to_fd(Handle& h, int flags) {
    if (!h.h) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.h), flags | _O_BINARY);
    // On success the descriptor owns the handle; otherwise it is still ours to close.
    if (fd >= 0) h.release();
    return fd;
}

}  // namespace

void ChildProcess::reap(const std::shared_ptr<Shared>& shared) {
    const DWORD rc = WaitForSingleObject(shared->process, INFINITE);
    {
        std::lock_guard lock(shared->mu);
        DWORD code = 0;
        shared->reaped = true;
        if (rc != WAIT_OBJECT_0 || !GetExitCodeProcess(shared->process, &code)) {
            shared->wait_failed = true;
            shared->wait_error = GetLastError();
        } else if (shared->killed) {
            shared->code = kKilledCode;
        } else {
            // Crashed processes have large codes, which read negative as a signed number.
            shared->code = static_cast<int>(code);
        }
    }
    shared->exited->set();
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const SpawnOptions& options) {
    Handle in_r, in_w, out_r, out_w, err_r, err_w;
    if (options.pipe_stdin || options.quit_key) {
        if (DWORD e = make_input_pipe(in_r, in_w))
            return err(platform::os_error_text(platform::os_error(static_cast<int>(e))));
    } else if (DWORD e = open_null(in_r, false)) {
        return err(platform::os_error_text(platform::os_error(static_cast<int>(e))));
    }
    if (options.pipe_stdout) {
        if (DWORD e = make_output_pipe(out_r, out_w))
            return err(platform::os_error_text(platform::os_error(static_cast<int>(e))));
    } else if (DWORD e = open_null(out_w, true)) {
        return err(platform::os_error_text(platform::os_error(static_cast<int>(e))));
    }
    if (options.pipe_stderr) {
        if (DWORD e = make_output_pipe(err_r, err_w))
            return err(platform::os_error_text(platform::os_error(static_cast<int>(e))));
    } else if (DWORD e = open_null(err_w, true)) {
        return err(platform::os_error_text(platform::os_error(static_cast<int>(e))));
    }

    std::wstring cmd;
    std::wstring program = platform::to_wide(options.program);
    append_argument(cmd, program);
    if (options.search_path) {
        auto found = find_on_path(program);
        if (!found) return err(found.error());
        program = std::move(*found);
    }
    for (const std::string& a : options.args) append_argument(cmd, platform::to_wide(a));

    std::wstring env_block;
    if (options.environment) {
        for (const std::string& e : *options.environment) {
            env_block += platform::to_wide(e);
            env_block += L'\0';
        }
        env_block += L'\0';
    }

    HANDLE inherit[3] = {in_r.h, out_w.h, err_w.h};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    AttributeList attrs;
    attrs.buf.resize(attr_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.buf.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &attr_size))
        return err(platform::last_os_error_text());
    attrs.list = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                   nullptr, nullptr)) {
        return err(platform::last_os_error_text());
    }
    HANDLE job = nullptr;
    if (options.kill_on_drop) {
        auto j = kill_on_close_job();
        if (!j) return err(j.error());
        job = *j;
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_r.h;
    si.StartupInfo.hStdOutput = out_w.h;
    si.StartupInfo.hStdError = err_w.h;
    si.lpAttributeList = list;

    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    PROCESS_INFORMATION pi{};
    bool own_group = false;
    BOOL started = FALSE;
    DWORD start_error = 0;
    {
        std::lock_guard console(g_console_mu);
        // A hidden child gets a console of its own without a window, unless this program has a
        // console: then it shares that one (no window shows either) as a process group of its
        // own, which a break reaches without reaching this program.
        own_group = options.hide_window && has_console();
        if (options.hide_window) flags |= own_group ? CREATE_NEW_PROCESS_GROUP : CREATE_NO_WINDOW;
        // Suspended until it is in the job, so it cannot start children outside it.
        if (job) flags |= CREATE_SUSPENDED;
        started =
            CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                           options.environment ? env_block.data() : nullptr, nullptr, &si.StartupInfo, &pi);
        start_error = GetLastError();
    }
    if (!started)
        return err(
            platform::os_error_text_naming(platform::os_error(static_cast<int>(start_error)), program));
    if (job) {
        if (!AssignProcessToJobObject(job, pi.hProcess)) {
            const std::string text = platform::last_os_error_text();
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return err(text);
        }
        ResumeThread(pi.hThread);
    }
    CloseHandle(pi.hThread);

    auto shared = std::make_shared<Shared>();
    shared->process = pi.hProcess;
    shared->pid = pi.dwProcessId;
    shared->own_group = own_group;
    if (options.quit_key && !options.pipe_stdin) shared->quit_input = in_w.release();
    std::thread([shared] { reap(shared); }).detach();

    in_r.reset();
    out_w.reset();
    err_w.reset();
    return std::unique_ptr<ChildProcess>(new ChildProcess(shared, shared->exited, to_fd(in_w, _O_WRONLY),
                                                          to_fd(out_r, _O_RDONLY), to_fd(err_r, _O_RDONLY),
                                                          options.kill_on_drop));
}

Result<ExitStatus> ChildProcess::wait() {
    exited_->wait();
    std::lock_guard lock(shared_->mu);
    if (shared_->wait_failed)
        return err(platform::os_error_text(platform::os_error(static_cast<int>(shared_->wait_error))));
    return ExitStatus{shared_->code};
}

void ChildProcess::kill() {
    std::lock_guard lock(shared_->mu);
    if (!shared_->reaped && !shared_->killed)
        shared_->killed = TerminateProcess(shared_->process, 1) != FALSE;
}

bool ChildProcess::interrupt() {
    DWORD pid = 0;
    bool own_group = false;
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->reaped) return false;
        if (shared_->quit_input) {
            DWORD n = 0;
            return WriteFile(shared_->quit_input, "q", 1, &n, nullptr) && n == 1;
        }
        pid = shared_->pid;
        own_group = shared_->own_group;
    }
    // A group of this program's console takes a break (a Ctrl+C does not reach a group).
    if (own_group) return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid) != FALSE;
    // Otherwise a hidden child has a console of its own without a window, and the break has to be
    // sent from inside it.
    std::lock_guard console(g_console_mu);
    if (g_break_seen == nullptr || has_console()) return false;
    if (!SetConsoleCtrlHandler(survive_console_break, TRUE)) return false;
    ResetEvent(g_break_seen);
    bool sent = false;
    if (AttachConsole(pid)) {
        sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
        if (sent) WaitForSingleObject(g_break_seen, kBreakEchoMs);
        FreeConsole();
    }
    SetConsoleCtrlHandler(survive_console_break, FALSE);
    return sent;
}

int ChildProcess::pid() const { return static_cast<int>(shared_->pid); }

}  // namespace lumivex
