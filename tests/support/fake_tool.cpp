/*
 * Installs copies of the fake tool with their scripts, and waits for the pid file a script's "pid"
 * line writes; the tool writes that file aside and renames it, so a file that exists but holds no
 * digit is read again.
 */
#include "support/fake_tool.hpp"

#include <cctype>
#include <thread>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

std::filesystem::path install_fake_tool(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view script) {
    const std::filesystem::path program =
        dir / platform::path_from_utf8(std::string(name) + std::string(platform::executable_suffix()));
    std::filesystem::copy_file(LUMIVEX_FAKE_TOOL_BIN, program,
                               std::filesystem::copy_options::overwrite_existing);
    // The script's name replaces the copy's extension, so "bin/ffmpeg.exe" gets
    // "bin/ffmpeg.script", the path the tool reads. On POSIX a name "a.b" would give "a.script".
    std::filesystem::path script_file = program;
    write_text(script_file.replace_extension(".script"), script);
    return program;
}

std::string pid_line(const std::filesystem::path& file) { return "pid " + platform::path_text(file) + "\n"; }

int wait_for_pid(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::error_code ec;
        // The writer creates the file before it writes the number: an empty file is not read yet.
        if (std::filesystem::exists(file, ec)) {
            const std::string text = read_text(file);
            if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) return std::stoi(text);
        }
        // The deadline is checked after a look at the file, so even a zero timeout reads it once.
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace lumivex::test
