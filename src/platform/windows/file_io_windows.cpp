#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <vector>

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

std::error_code make_folders(const std::filesystem::path& dir) {
    // Up to the nearest folder that is there, then down again making each missing one.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = dir;;) {
        const DWORD attrs = GetFileAttributesW(p.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0 && missing.empty())
                return os_error(ERROR_ALREADY_EXISTS);
            break;  // a file in the way makes the next CreateDirectoryW say so
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_INVALID_DRIVE &&
            code != ERROR_BAD_NETPATH && code != ERROR_BAD_NET_NAME) {
            return os_error(static_cast<int>(code));
        }
        const std::filesystem::path parent = p.parent_path();
        // The root itself is missing: a drive or share that is not there.
        if (parent == p) return os_error(ERROR_PATH_NOT_FOUND);
        missing.push_back(p);
        if (parent.empty()) break;  // relative to the current folder, which is there
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDirectoryW(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return os_error(static_cast<int>(GetLastError()));
    }
    return {};
}

namespace {

// The facts of an open file, which is closed.
Result<FileFacts> facts_closing(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info);
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!known) return err(os_error_text(os_error(static_cast<int>(code))));
    FileFacts facts;
    facts.identity = {info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    return facts;
}

}  // namespace

Result<std::optional<FileFacts>> file_facts(const std::filesystem::path& path) {
    // Attributes only, sharing everything, so that a file another program writes (a running
    // ffmpeg.exe) can be looked at; a folder opens only with backup semantics.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A deleted file that a program still holds open is as good as gone.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DELETE_PENDING)
            return std::optional<FileFacts>();
        return err(os_error_text(os_error(static_cast<int>(code))));
    }
    auto facts = facts_closing(h);
    if (!facts) return err(facts.error());
    return std::optional<FileFacts>(*facts);
}

Result<std::optional<FileIdentity>> create_new_file(const std::filesystem::path& path) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::optional<FileIdentity>();
        return err(os_error_text(os_error(static_cast<int>(code))));
    }
    auto facts = facts_closing(h);
    if (!facts) return err(facts.error());
    return std::optional<FileIdentity>(facts->identity);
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
