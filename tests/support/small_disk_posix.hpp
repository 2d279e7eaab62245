// A folder on a disk of its own with little room, for the tests of what a full disk does (POSIX
// only): a small tmpfs where this process may mount one, else a file-size limit of the process.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace lumivex::test {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        // Else writes beyond the limit fail (EFBIG) for this process and the children it starts;
        // the first disk of several sets it and the last one gone restores it.
        if (!mounted_ && limited()++ == 0) {
            ::getrlimit(RLIMIT_FSIZE, &old_limit());
            old_handler() = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lowered = old_limit();
            lowered.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &lowered);
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(dir_.path().c_str(), MNT_DETACH);
        } else if (--limited() == 0) {
            ::setrlimit(RLIMIT_FSIZE, &old_limit());
            std::signal(SIGXFSZ, old_handler());
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    // A tmpfs of its own, which other writers fill too (not a limit of this process alone).
    bool mounted() const { return mounted_; }
    // What a write that finds no room fails with, as the system words it.
    std::string full_text() const { return mounted_ ? "No space left on device" : "File too large"; }

private:
    static int& limited() {
        static int n = 0;
        return n;
    }
    static rlimit& old_limit() {
        static rlimit r{};
        return r;
    }
    using Handler = void (*)(int);
    static Handler& old_handler() {
        static Handler h = SIG_DFL;
        return h;
    }

    TempDir dir_;
    bool mounted_ = false;
};

// Room for all of a file of `bytes` but its last 4 to 8 KiB (whole pages, as a tmpfs counts): an
// MP4 whose index is that long gets its media written and fails on its index.
inline std::size_t room_short_of(std::uintmax_t bytes) {
    return static_cast<std::size_t>((bytes - 4096) / 4096 * 4096);
}

}  // namespace lumivex::test
