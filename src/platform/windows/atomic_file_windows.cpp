// Replacing files on Windows: a temporary file beside the target, flushed, then moved over it with
// MoveFileExW (REPLACE_EXISTING, WRITE_THROUGH), retried while something holds the target open.
// Permission bits do not exist here.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.hpp"
#include "util/atomic_file.hpp"

namespace lumivex {

namespace {

struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FileHandle() { close(); }
    bool close() {
        const bool ok = h == INVALID_HANDLE_VALUE || CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        return ok;
    }
};

// Six characters of [0-9a-z], as mkstemp puts in place of "XXXXXX".
std::wstring random_suffix() {
    static constexpr wchar_t kChars[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[6];
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        const auto seed = static_cast<std::uint64_t>(GetTickCount64()) ^ GetCurrentProcessId();
        for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 8));
    }
    std::wstring out;
    for (unsigned char b : bytes) out += kChars[b % 36];
    return out;
}

// A virus scanner or the search indexer opens a file just written for a moment, and the move over
// it is then refused; a move refused for that reason is tried again for a bounded time.
constexpr auto kBusyTargetRetry = std::chrono::seconds(2);

bool move_over(const std::wstring& from, const std::wstring& to) {
    const auto give_up = std::chrono::steady_clock::now() + kBusyTargetRetry;
    auto pause = std::chrono::milliseconds(10);
    while (true) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() + pause > give_up) {
            SetLastError(error);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

}  // namespace

Result<PreparedFile> prepare_file(const std::filesystem::path& path, std::string_view data,
                                  std::filesystem::perms) {
    const std::wstring prefix = path.native() + platform::path_from_utf8(kTempInfix).native();
    std::wstring tmp;
    FileHandle file;
    for (int attempt = 0; attempt < 100 && file.h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = prefix + random_suffix();
        file.h =
            CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file.h == INVALID_HANDLE_VALUE) return err(platform::last_os_error_text());
    const auto fail = [&] {
        const std::string text = platform::last_os_error_text();
        file.close();
        DeleteFileW(tmp.c_str());
        return err(text);
    };
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 30));
        if (!WriteFile(file.h, data.data() + done, want, &n, nullptr)) return fail();
        done += n;
    }
    if (!FlushFileBuffers(file.h)) return fail();
    if (!file.close()) return fail();
    return PreparedFile(path, std::filesystem::path(tmp));
}

Status PreparedFile::commit() {
    if (!pending_) return err("the file was put in place already");
    pending_ = false;
    if (!move_over(temp_.native(), target_.native())) {
        const std::string text = platform::last_os_error_text();
        DeleteFileW(temp_.c_str());
        return err(text);
    }
    return {};
}

PreparedFile::~PreparedFile() {
    if (pending_) DeleteFileW(temp_.c_str());
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileHandle file;
    file.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    // Only files on a disk: never a pipe or a device, which could keep the read waiting.
    if (GetFileType(file.h) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        // The file may grow while it is read.
        if (text.size() + n > max_bytes) return std::nullopt;
        text.append(buf, n);
    }
    return text;
}

}  // namespace lumivex
