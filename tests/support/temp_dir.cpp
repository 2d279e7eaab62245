#include "support/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process_env.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumivex::test {

TempDir::TempDir() {
    // A name no other test program picks: create_directory fails on one that exists.
    static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "lumivex-test-";
        for (int i = 0; i < 10; ++i) name += kChars[random() % 36];
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            return;
        }
        if (ec) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only folders left by a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string read_text_holding(const std::filesystem::path& path,
                              std::initializer_list<std::string_view> parts) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        text = read_text(path);
        const bool all = std::all_of(parts.begin(), parts.end(),
                                     [&](std::string_view p) { return text.find(p) != std::string::npos; });
        if (all || std::chrono::steady_clock::now() >= deadline) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        had_old_ = true;
        old_ = old;
    }
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
    if (had_old_) {
        set_env(name_, old_);
    } else {
        unset_env(name_);
    }
}

void set_write_time(const std::filesystem::path& path, std::filesystem::file_time_type time) {
#ifdef _WIN32
    if (!std::filesystem::is_directory(path)) return std::filesystem::last_write_time(path, time);
    // The time as the system stores it, taken from a file that the standard library dates.
    const std::filesystem::path stamp = path.parent_path() / (path.filename().native() + L".stamp");
    write_text(stamp, "");
    std::filesystem::last_write_time(stamp, time);
    FILETIME written{};
    auto open = [](const std::filesystem::path& p, DWORD access) {
        return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    HANDLE h = open(stamp, GENERIC_READ);
    const bool read = h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, nullptr, &written);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    std::filesystem::remove(stamp);
    h = open(path, FILE_WRITE_ATTRIBUTES);
    const bool set = read && h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &written);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!set) throw std::runtime_error("cannot date the folder " + path.string());
#else
    std::filesystem::last_write_time(path, time);
#endif
}

}  // namespace lumivex::test
