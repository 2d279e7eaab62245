// Showing and opening paths on a freedesktop system: GIO's default handler (`gio open`) for
// folders and files, and the file manager's ShowItems call over D-Bus for showing a file selected
// in its folder. Both end once the program they chose has started, so their own failure (no
// program for that kind of file, a path that is not there) can be told.
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace lumivex::platform {

namespace {

constexpr const char* kExitCode = "{} 退出码 {}";

// How long (program time) an opener may take to start what it picked; after that the open counts
// as under way.
constexpr std::chrono::seconds kOpenerStart{5};

// Keeps at most this much of what an opener says.
constexpr std::size_t kMaxOpenerText = 4000;

// The last line an opener wrote, trimmed.
std::string last_line(std::string_view text) {
    text = trim(text);
    const auto cut = text.find_last_of('\n');
    return std::string(trim(cut == std::string_view::npos ? text : text.substr(cut + 1)));
}

// What an opener that failed wrote on its standard error. The program it may have started holds
// the pipe too, so the reading ends at a bound.
std::string opener_text(PipeReader& pipe) {
    std::string text;
    Latch done;
    try {
        std::thread reader([&] {
            char buf[1024];
            long n;
            while ((n = pipe.read(buf, sizeof buf)) > 0) {
                if (text.size() < kMaxOpenerText) text.append(buf, static_cast<std::size_t>(n));
            }
            done.set();
        });
        finish_readers({{&done, &pipe}}, kReadersAfterExit);
        reader.join();
    } catch (const std::system_error&) {
        // No thread to read with: the exit code alone tells the failure.
    }
    return last_line(text);
}

// Runs an opener that ends once it has started the program it picked, or has failed to: the error
// is why the opener could not be started, or what it says of its own failure.
Status run_opener(const std::string& program, std::vector<std::string> args) {
    SpawnOptions options;
    options.program = program;
    options.args = std::move(args);
    options.search_path = true;
    options.pipe_stdout = false;
    // Left to run when it takes long: it may still start the program.
    options.kill_on_drop = false;
    auto spawned = ChildProcess::spawn(options);
    if (!spawned) return err(fmt::format("{}: {}", program, spawned.error()));
    ChildProcess& opener = **spawned;
    const std::unique_ptr<PipeReader> errors = opener.take_stderr();
    if (!wait_any({&opener.exited()}, kOpenerStart)) return {};
    const auto status = opener.wait();
    if (!status) return err(fmt::format("{}: {}", program, status.error()));
    if (status->success()) return {};
    std::string said = opener_text(*errors);
    if (said.empty()) said = fmt::format(fmt::runtime(kExitCode), program, status->code);
    return err(std::move(said));
}

// A file:// address with every byte outside the unreserved set and '/' percent-encoded (so no
// comma is left to split dbus-send's array argument).
std::string file_uri(const std::filesystem::path& absolute) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

// Opens a path with its default program. Given as a file:// address, the path is never taken
// for an option of the opener or for a web address.
Status open_location(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string uri = file_uri(ec || path.empty() ? path : absolute);
    Status opened = run_opener("gio", {"open", uri});
    // GIO names the address, percent-encoded, before why it failed: the reason alone reads better.
    const std::string named = "gio: " + uri + ": ";
    if (!opened && opened.error().starts_with(named) && opened.error().size() > named.size())
        return err(opened.error().substr(named.size()));
    return opened;
}

}  // namespace

Status reveal_path(const std::string& text) {
    const std::filesystem::path path = path_from_utf8(text);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return open_location(path);
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    SpawnOptions options;
    options.program = "dbus-send";
    options.args = {"--session",
                    "--print-reply",
                    "--reply-timeout=5000",
                    "--dest=org.freedesktop.FileManager1",
                    "--type=method_call",
                    "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + file_uri(absolute),
                    "string:"};
    options.search_path = true;
    options.pipe_stdout = false;
    options.pipe_stderr = false;
    if (auto child = ChildProcess::spawn(options)) {
        const auto status = (*child)->wait();
        if (status && status->success()) return {};
    }
    // No file manager answers the call: open the folder that holds the path instead.
    return open_location(absolute.parent_path());
}

Status open_with_shell(const std::string& path) { return open_location(path_from_utf8(path)); }

}  // namespace lumivex::platform
