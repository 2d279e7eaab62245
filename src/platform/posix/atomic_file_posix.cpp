/*
 * Saves files atomically on POSIX. prepare_file writes the data to a unique temporary sibling and
 * syncs it, PreparedFile::commit renames it over the target, and a PreparedFile destroyed before
 * commit removes its temporary. read_file returns a regular file's whole content up to a byte cap.
 */
#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.hpp"

namespace lumivex {

Result<PreparedFile> prepare_file(const std::filesystem::path& path, std::string_view data,
                                  std::filesystem::perms mode) {
    // The temporary sits beside the target, so the later rename stays within one file system.
    std::string tmp = path.native() + std::string(kTempInfix) + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return err(platform::last_os_error_text());
    // The code is passed in because close and unlink may overwrite errno.
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err(platform::os_error_text(platform::os_error(code)));
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so the target name never shows a file whose data is not yet on
    // disk.
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tmp.c_str());
        return err(platform::os_error_text(platform::os_error(code)));
    }
    return PreparedFile(path, std::filesystem::path(tmp));
}

Status PreparedFile::commit() {
    if (!pending_) return err("the file was put in place already");
    // Cleared first, so a failed rename's temporary is removed here and not again by the
    // destructor.
    pending_ = false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp_.c_str());
        return err(platform::os_error_text(platform::os_error(code)));
    }
    return {};
}

PreparedFile::~PreparedFile() {
    if (pending_) ::unlink(temp_.c_str());
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Folders, FIFOs and devices give none; Closer closes the descriptor on every return.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // With a cap of 1000, a 1200-byte file gives none before any read.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace lumivex
