#include "ffmpeg/tool_lookup.hpp"

#include <cstdlib>
#include <string>
#include <variant>

#include "platform/platform.hpp"
#include "platform/registry.hpp"
#include "platform/tool_dirs.hpp"
#include "state/paths.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return fs::exists(st) && !fs::is_directory(st);
}

std::string path_utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::string path_arg(std::string_view text) { return path_utf8(path_from_utf8(text)); }

fs::path app_bin_dir() {
    fs::path dir = app_data_dir() / "bin";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path temp_dir() {
    if (const auto base = exe_dir()) {
        fs::path dir = *base / "temp";
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!ec && fs::is_directory(dir, ec)) return dir;
    }
    fs::path dir = app_data_dir() / "temp";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

namespace {

// The registry value "ffmpeg", trimmed, or empty.
std::string registry_folder() {
    auto key = platform::open_maker_key();
    const auto* open = std::get_if<std::unique_ptr<platform::RegistryKey>>(&key);
    if (open == nullptr) return {};
    const auto value = platform::read_reg_string(**open, "ffmpeg");
    const auto* text = std::get_if<std::string>(&value);
    return text ? std::string(trim(*text)) : std::string();
}

std::optional<fs::path> walk(std::string_view configured, const std::string& name) {
    const std::string exe = name + std::string(platform::executable_suffix());
    // Where executables carry no suffix, "<name>" and "<name>.exe" are one candidate.
    const bool distinct = exe != name;

    // 1. The configured path: a folder holding the tool, or for ffmpeg the file itself.
    if (const std::string_view p = trim(configured); !p.empty()) {
        const fs::path path = path_from_utf8(p);
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (fs::is_directory(st)) {
            if (is_existing_file(path / exe)) return path / exe;
            if (distinct && is_existing_file(path / name)) return path / name;
        } else if (fs::exists(st)) {
            if (name == "ffmpeg") return path;
            const fs::path beside = path.parent_path() / exe;
            if (is_existing_file(beside)) return beside;
        }
    }

    const auto exe_folder = exe_dir();
    // 2. A "bin" folder shipped beside the program.
    if (exe_folder && is_existing_file(*exe_folder / "bin" / exe)) return *exe_folder / "bin" / exe;

    // 3. The maker's registry value, read as a folder (also when ffprobe is sought).
    if (const std::string v = registry_folder(); !v.empty()) {
        const fs::path folder = path_from_utf8(v);
        if (is_existing_file(folder / exe)) return folder / exe;
        if (is_existing_file(folder / "bin" / exe)) return folder / "bin" / exe;
    }

    // 4. Our own install folder, 5. the program's folder.
    if (const fs::path p = app_bin_dir() / exe; is_existing_file(p)) return p;
    if (exe_folder && is_existing_file(*exe_folder / exe)) return *exe_folder / exe;

    // 6. Folders where builds are commonly installed.
    for (const fs::path& dir : platform::well_known_tool_dirs()) {
        if (is_existing_file(dir / exe)) return dir / exe;
    }

    // 7. PATH: in each entry the names a program started from there may have.
    if (const auto path_var = platform::env_text("PATH")) {
        const std::vector<std::string> files = platform::path_program_names(name);
        for (const std::string& entry : platform::split_path_list(*path_var)) {
            const fs::path dir = path_from_utf8(entry);
            for (const std::string& file : files) {
                if (is_existing_file(dir / path_from_utf8(file))) return dir / path_from_utf8(file);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_tool(std::string_view configured, std::string_view name) {
    return walk(configured, std::string(name));
}

}  // namespace lumivex
