// Showing and opening paths on a freedesktop system: xdg-open for folders and files, and the
// file manager's ShowItems call over D-Bus for showing a file selected in its folder.
#include <filesystem>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"

namespace lumivex::platform {

namespace {

// Starts a program without waiting for it; whether it starts is not looked at.
void start_detached(const std::string& program, std::vector<std::string> args) {
    SpawnOptions options;
    options.program = program;
    options.args = std::move(args);
    options.search_path = true;
    options.pipe_stdout = false;
    options.pipe_stderr = false;
    options.kill_on_drop = false;
    (void)ChildProcess::spawn(options);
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

}  // namespace

void reveal_path(Runtime& runtime, const std::string& text) {
    const std::filesystem::path path = path_from_utf8(text);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        start_detached("xdg-open", {path.native()});
        return;
    }
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // The file manager's answer is waited for on a task of the runtime, so that the program's
    // end waits for it too.
    const Status started = runtime.spawn([absolute] {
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
        auto child = ChildProcess::spawn(options);
        if (child) {
            auto status = (*child)->wait();
            if (status && status->success()) return;
        }
        // No file manager answers the call: open the folder that holds the path instead.
        start_detached("xdg-open", {absolute.parent_path().native()});
    });
    if (!started) start_detached("xdg-open", {absolute.parent_path().native()});
}

void open_with_shell(const std::string& path) { start_detached("xdg-open", {path_from_utf8(path).native()}); }

}  // namespace lumivex::platform
