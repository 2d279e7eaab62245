// lumivex-fake-tool: a stand-in for the external tools the program runs, so that tests of child
// processes and jobs need neither a shell nor the real tool. A copy is called under any name and
// with any arguments; what it does comes from the script beside it, its own path with the
// extension ".script" (bin/ffmpeg.exe reads bin/ffmpeg.script). One command a line, run in order:
//
//   out TEXT          writes TEXT to standard output      (TEXT takes \n \r \t \\ \xHH; no newline
//   err TEXT          writes TEXT to standard error        is added)
//   args              writes each argument after the program name, each followed by "\n"
//   arg N TEXT        exits 99 unless argument N (1 = the first after the program name) is TEXT
//   env NAME          writes the variable's value and "\n", or "(unset)\n"
//   output FILE       copies FILE to the path in the last argument, where ffmpeg writes its output
//   stdin             copies standard input to standard output up to its end
//   pid FILE          writes the process id to FILE
//   keep-open FILE    starts a helper that keeps the tool's standard output and error open for a
//                     minute after the tool ends (as a process the tool starts may); it writes its
//                     process id to FILE, and FILE.released when the minute is over
//   sleep MS          sleeps MS milliseconds (the outputs are flushed first)
//   on-interrupt N    from here on an interrupt (SIGINT; on Windows a console Ctrl+C or Ctrl+Break,
//                     or the key "q" on a standard input pipe, as ffmpeg takes them) ends a sleep:
//                     the tool writes "interrupted\n" and exits with N
//   exit N            exits with N (the end of the script exits 0)
//   repeat N COMMAND  runs COMMAND N times
//
// Blank lines and lines starting with '#' are skipped. A script that cannot be read or a line it
// does not know exits 125 with the reason on standard error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

fs::path utf8_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

#ifdef _WIN32
std::string utf8_of(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// The arguments as the system's own parser splits the command line, in UTF-8 (the narrow argv
// would pass through the ANSI code page).
std::vector<std::string> arguments(int, char**) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.push_back(utf8_of(argv[i]));
    LocalFree(argv);
    return out;
}

std::optional<std::string> variable(const std::string& name) {
    const std::wstring wide(name.begin(), name.end());  // the tests' names are ASCII
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), n));
    return utf8_of(value.c_str());
}

fs::path own_path() {
    std::wstring buf(32768, L'\0');
    buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
    return fs::path(buf);
}

long own_pid() { return static_cast<long>(GetCurrentProcessId()); }
#else
std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }
fs::path own_path() { return fs::read_symlink("/proc/self/exe"); }
std::optional<std::string> variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}
long own_pid() { return static_cast<long>(::getpid()); }
#endif

// Set by an interrupt once "on-interrupt" asked for it; the code to exit with then.
std::atomic<bool> g_interrupted{false};
int g_interrupt_code = 0;

#ifdef _WIN32
BOOL WINAPI on_console_break(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    g_interrupted = true;
    return TRUE;
}
void catch_interrupts() {
    SetConsoleCtrlHandler(on_console_break, TRUE);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (GetFileType(in) != FILE_TYPE_PIPE) return;
    std::thread([in] {
        char c = 0;
        DWORD n = 0;
        while (ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
            if (c == 'q') g_interrupted = true;
        }
    }).detach();
}
#else
void on_sigint(int) { g_interrupted = true; }
void catch_interrupts() { ::signal(SIGINT, on_sigint); }
#endif

[[noreturn]] void fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumivex-fake-tool: %s\n", why.c_str());
    std::exit(125);
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void write(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

// Written aside and renamed, so that a reader never sees half a number.
void write_pid(const fs::path& file, long pid) {
    fs::path aside = file;
    aside += ".part";
    std::ofstream(aside) << pid;
    fs::rename(aside, file);
}

constexpr auto kHoldFor = std::chrono::minutes(1);

void hold(const fs::path& pid_file) {
    write_pid(pid_file, own_pid());
    std::this_thread::sleep_for(kHoldFor);
    fs::path released = pid_file;
    released += ".released";
    std::ofstream touch(released);
}

#ifdef _WIN32
// The helper is a copy of the tool told by its environment to hold; the standard handles it
// inherits stay open while it sleeps.
constexpr const wchar_t* kHoldVariable = L"LUMIVEX_FAKE_TOOL_HOLD";

void start_holder(const fs::path& pid_file) {
    SetEnvironmentVariableW(kHoldVariable, pid_file.wstring().c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"holder";
    if (!CreateProcessW(own_path().wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi)) {
        fail("cannot start the helper");
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableW(kHoldVariable, nullptr);
}

// True (after the whole hold) when this process is such a helper.
bool held() {
    std::wstring file(32768, L'\0');
    file.resize(GetEnvironmentVariableW(kHoldVariable, file.data(), static_cast<DWORD>(file.size())));
    if (file.empty()) return false;
    hold(fs::path(file));
    return true;
}
#else
void start_holder(const fs::path& pid_file) {
    const pid_t pid = ::fork();
    if (pid < 0) fail("cannot start the helper");
    if (pid > 0) return;
    hold(pid_file);
    std::_Exit(0);
}

bool held() { return false; }
#endif

void run_line(const std::string& line, const std::vector<std::string>& args) {
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "out") {
        write(stdout, unescape(rest));
    } else if (command == "err") {
        write(stderr, unescape(rest));
    } else if (command == "args") {
        for (std::size_t i = 1; i < args.size(); ++i) write(stdout, args[i] + "\n");
    } else if (command == "arg") {
        std::istringstream in(rest);
        std::size_t n = 0;
        in >> n;
        const std::string want = unescape(rest.substr(rest.find(' ') + 1));
        if (n >= args.size() || args[n] != want) {
            std::fflush(stdout);
            std::fprintf(stderr, "argument %zu is not %s\n", n, want.c_str());
            std::exit(99);
        }
    } else if (command == "env") {
        write(stdout, variable(rest).value_or("(unset)") + "\n");
    } else if (command == "output") {
        if (args.size() < 2) fail("output needs an argument to write to");
        // Written into the file that is there, as ffmpeg overwrites one.
        std::ifstream from(utf8_path(rest), std::ios::binary);
        std::ofstream to(utf8_path(args.back()), std::ios::binary | std::ios::trunc);
        if (!from || !(to << from.rdbuf())) fail("cannot write the output");
    } else if (command == "stdin") {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
    } else if (command == "pid") {
        write_pid(utf8_path(rest), own_pid());
    } else if (command == "keep-open") {
        std::fflush(stdout);
        std::fflush(stderr);
        start_holder(utf8_path(rest));
    } else if (command == "sleep") {
        std::fflush(stdout);
        std::fflush(stderr);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(rest));
        while (std::chrono::steady_clock::now() < until) {
            if (g_interrupted) {
                write(stdout, "interrupted\n");
                std::fflush(stdout);
                std::exit(g_interrupt_code);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else if (command == "exit") {
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(std::stoi(rest));
    } else if (command == "on-interrupt") {
        g_interrupt_code = std::stoi(rest);
        catch_interrupts();
    } else if (command == "repeat") {
        const std::size_t next = rest.find(' ');
        if (next == std::string::npos) fail("repeat needs a count and a command");
        for (long i = std::stol(rest.substr(0, next)); i > 0; --i) run_line(rest.substr(next + 1), args);
    } else {
        fail("unknown command: " + line);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes pass as they are: no "\r" is put before "\n", and no ^Z ends standard input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (held()) return 0;
    const std::vector<std::string> args = arguments(argc, argv);
    fs::path script = own_path();
    script.replace_extension(".script");
    std::ifstream in(script, std::ios::binary);
    if (!in) {
        const std::u8string name = script.u8string();
        fail("cannot read " + std::string(name.begin(), name.end()));
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        run_line(line, args);
    }
    std::fflush(stdout);
    return 0;
}
