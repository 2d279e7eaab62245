#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/file_io.hpp"
#include "platform/platform.hpp"

namespace lumivex::platform {

namespace {

// CreateFileW rather than _wopen, so that a sharing violation (a running ffmpeg.exe) reports
// the system's own code and text.
Result<int> open_handle_fd(const std::filesystem::path& path, DWORD access, DWORD disposition, int flags) {
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_os_error_text());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(h);
        return err(os_error_text(os_error(ERROR_TOO_MANY_OPEN_FILES)));
    }
    return fd;
}

}  // namespace

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::filesystem::path& path, bool) {
    auto fd = open_handle_fd(path, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY);
    if (!fd) return err(fd.error());
    return std::unique_ptr<FileWriter>(new FileWriter(*fd));
}

Result<bool> create_new_file(const std::filesystem::path& path) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
        return err(os_error_text(os_error(static_cast<int>(code))));
    }
    CloseHandle(h);
    return true;
}

FileWriter::~FileWriter() { (void)close(); }

Status FileWriter::write_all(std::string_view data) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 30));
        if (!WriteFile(h, data.data() + done, want, &n, nullptr)) return err(last_os_error_text());
        done += n;
    }
    return {};
}

Status FileWriter::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) != 0) return err(last_os_error_text());
    return {};
}

Result<int> open_for_reading(const std::filesystem::path& path) {
    return open_handle_fd(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

void append_to_file(const std::filesystem::path& path, std::string_view data) {
    const HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
}

void close_descriptor(int fd) {
    if (fd >= 0) _close(fd);
}

}  // namespace lumivex::platform
