// A data folder on a small tmpfs that is full (where this machine lets the test mount one).
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "state/monitor.hpp"
#include "state/paths.hpp"
#include "support/fake_live_site.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A 256 KiB tmpfs over a folder of its own, unmounted at the end.
class SmallDisk {
public:
    SmallDisk() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=256k") == 0; }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return dir_.path(); }

    // Takes every block left.
    void fill() {
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }

private:
    test::TempDir dir_;
    bool mounted_ = false;
};

TEST(FullDisk, AddMonitorFailsAndTheListIsUnchangedAfterARestart) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    test::FakeLiveSite site;
    Monitor kept;
    kept.id = "m-kept";
    kept.webRid = "930000";
    kept.status = "offline";
    const fs::path data = disk.path() / kBundleId;
    fs::create_directories(data);
    const std::string list = monitors_to_pretty_json({kept});
    test::write_text(data / "monitors.json", list);
    disk.fill();

    const std::vector<std::string> env{test::data_home_entry(disk.path()),
                                       "LUMIVEX_SITE_ROOT=" + site.root()};
    {
        test::HeadlessDriver app(env);
        const json added = app.call("add_monitor", {{"input", "930001"}});
        EXPECT_EQ(added.value("err", ""), "保存监控列表失败: No space left on device (os error 28)") << added;
        EXPECT_EQ(app.call("list_monitors")["ok"].size(), 1u);
        EXPECT_EQ(app.finish(), 0);
    }
    EXPECT_EQ(test::read_text(data / "monitors.json"), list);
    test::HeadlessDriver again(env);
    const json listed = again.call("list_monitors")["ok"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "m-kept");
    EXPECT_EQ(again.finish(), 0);
}

}  // namespace
}  // namespace lumivex
