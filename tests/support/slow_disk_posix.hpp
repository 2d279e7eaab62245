// A folder on a slow disk, for the tests of what a slow drive does to a stop (POSIX only): a FUSE
// passthrough (slow_disk.py, Debian's python3-fusepy) that moves at most so many bytes a second.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "state/monitor.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

class SlowDisk {
public:
    explicit SlowDisk(double bytes_per_second) {
        SpawnOptions o;
        o.program = "/usr/bin/python3";
        o.args = {std::string(LUMIVEX_TEST_SUPPORT_DIR) + "/slow_disk.py", store_.path().string(),
                  mount_.path().string(), std::to_string(bytes_per_second)};
        o.pipe_stdout = false;
        auto spawned = ChildProcess::spawn(o);
        if (!spawned) return;
        server_ = std::move(*spawned);
        // Mounted once the folder lies on a device of its own.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_->has_exited() && std::chrono::steady_clock::now() < until) {
            struct stat inner {
            }, outer{};
            if (::stat(mount_.path().c_str(), &inner) == 0 &&
                ::stat(mount_.path().parent_path().c_str(), &outer) == 0 && inner.st_dev != outer.st_dev) {
                mounted_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SlowDisk() {
        if (mounted_) ::umount2(mount_.path().c_str(), MNT_DETACH);
        if (server_) {
            server_->kill();
            (void)server_->wait();
        }
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    // False where FUSE or the passthrough's module is missing.
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mount_.path(); }
    // The folder the disk passes through to, for files put in place at full speed.
    const std::filesystem::path& backing() const { return store_.path(); }

private:
    TempDir store_;
    TempDir mount_;
    std::unique_ptr<ChildProcess> server_;
    bool mounted_ = false;
};

// Puts a monitors.json of `count` rooms ("m-0", "m-1", ...) into the program's data folder on the
// disk, at full speed, each with a long note so that the disk takes a while for the file; all are
// switched off and "live", so that the monitor's passes ask the site about none of them.
inline void put_bulky_monitor_list(const SlowDisk& disk, std::size_t count) {
    std::vector<Monitor> list(count);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].id = "m-" + std::to_string(i);
        list[i].webRid = std::to_string(900400 + i);
        list[i].note = std::string(200, 'n');
        list[i].enabled = false;
        list[i].status = "live";
    }
    const std::filesystem::path data = disk.backing() / "com.orvath.lumivex";
    std::filesystem::create_directories(data);
    write_text(data / "monitors.json", monitors_to_pretty_json(list));
}

}  // namespace lumivex::test
