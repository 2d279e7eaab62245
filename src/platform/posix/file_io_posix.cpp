/*
 * Wraps POSIX descriptor calls for the platform's file interface: creating and writing files,
 * checking whether a path exists and what it is, opening for reading, and appending. Errors come
 * back as a Result or Status holding the system's text. A path that is not there is reported as an
 * empty optional, not as an error. A FileWriter owns one descriptor from create() until close() or
 * its destruction.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.hpp"
#include "platform/platform.hpp"

namespace lumivex::platform {

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::filesystem::path& path, bool executable) {
    const mode_t mode = executable ? 0755 : 0644;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return err(last_os_error_text());
    // An existing file keeps its old mode through O_TRUNC, and the umask may have cut the new one.
    if (executable && ::fchmod(fd, mode) != 0) {
        // errno is saved before close(), which may overwrite it.
        const int code = errno;
        ::close(fd);
        return err(os_error_text(os_error(code)));
    }
    return std::unique_ptr<FileWriter>(new FileWriter(fd));
}

std::error_code make_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec;
}

namespace {

// Device and inode together: two paths with equal identities name the same file.
FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

Result<std::optional<FileFacts>> file_facts(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing path, or a component that is not a folder, counts as no file.
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileFacts>();
        return err(last_os_error_text());
    }
    return std::optional<FileFacts>(
        FileFacts{identity_of(st), static_cast<std::uint64_t>(st.st_size), S_ISREG(st.st_mode)});
}

Result<std::optional<FileIdentity>> create_new_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Because of O_EXCL, only the one call that actually creates the file gets an identity
        // back; an existing file yields an empty optional.
        if (errno == EEXIST) return std::optional<FileIdentity>();
        return err(last_os_error_text());
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    // Captured before close(), so the fstat failure is the one reported.
    const int code = errno;
    ::close(fd);
    if (!known) return err(os_error_text(os_error(code)));
    return std::optional<FileIdentity>(identity_of(st));
}

// The destructor drops close()'s error; call close() first to see it.
FileWriter::~FileWriter() { (void)close(); }

Status FileWriter::write_all(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(last_os_error_text());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status FileWriter::close() {
    // fd_ is cleared before closing, so a second close() returns success and the descriptor is
    // never closed twice, even when close fails.
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return err(last_os_error_text());
    return {};
}

Result<int> open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(last_os_error_text());
    return fd;
}

void append_to_file(const std::filesystem::path& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Best effort: an open failure or a short write goes unreported.
    if (fd < 0) return;
    (void)!::write(fd, data.data(), data.size());
    ::close(fd);
}

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace lumivex::platform
