#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/platform.hpp"
#include "support/fake_site_fixture.hpp"
#include "support/file_size_limit_posix.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/slow_disk_posix.hpp"

namespace lumivex {
namespace {

using nlohmann::json;

class MonitorListSave : public test::FakeSiteFixture {};

// A monitors.json that cannot be written (a disk without room) fails each command that changes
// the list: the list stays as it was in memory, on disk and after a restart, and nothing is sent.
TEST_F(MonitorListSave, AListCommandWhoseSaveFailsAnswersTheFailureAndChangesNothing) {
    Monitor m;
    m.id = "m-900300";
    m.webRid = "900300";
    m.status = "live";
    state().monitors.assign({m});
    ASSERT_TRUE(state().monitors.save().ok());
    const std::vector<Monitor> before = state().monitors.snapshot();
    const std::string on_disk = test::read_text(monitors_path());
    const std::string reason = platform::os_error_text(platform::os_error(EFBIG));
    const struct {
        const char* command;
        json args;
    } cases[] = {
        {"add_monitor", {{"input", "900301"}}},
        {"remove_monitor", {{"id", "m-900300"}}},
        {"toggle_monitor", {{"id", "m-900300"}, {"enabled", false}}},
    };
    for (const auto& c : cases) {
        shell_->clear();
        const CommandAnswer a = test::with_file_size_limit(1, [&] { return call(c.command, c.args); });
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_EQ(a.value, "保存监控列表失败: " + reason) << c.command;
        EXPECT_EQ(state().monitors.snapshot(), before) << c.command;
        EXPECT_EQ(test::read_text(monitors_path()), on_disk) << c.command;
        EXPECT_TRUE(shell_->payloads("monitor:update").empty()) << c.command;
        EXPECT_TRUE(shell_->payloads("monitor:list").empty()) << c.command;
    }
    const auto restarted = AppState::create(shell_, runtime_);
    EXPECT_EQ(restarted->monitors.snapshot(), before);
    // With room again, the same commands go through.
    EXPECT_TRUE(call("toggle_monitor", {{"id", "m-900300"}, {"enabled", false}}).ok);
    EXPECT_FALSE(parse_monitors_text(test::read_text(monitors_path())).value().front().enabled);
}

// The data folder on a disk that takes seconds for the list: the commands that write a file
// answer once the file holds their change, and every call sent after them is answered meanwhile.
TEST(MonitorListOnASlowDisk, AWriteHoldsUpNoOtherCall) {
    test::SlowDisk disk(25'000);
    if (!disk.mounted()) GTEST_SKIP() << "no FUSE here";
    test::put_bulky_monitor_list(disk, 100);
    const std::filesystem::path data = disk.backing() / "com.orvath.lumivex";
    test::FakeLiveSite site;
    test::HeadlessDriver app({test::data_home_entry(disk.path()), "LUMIVEX_SITE_ROOT=" + site.root()});
    const struct {
        const char* command;
        json args;
        const char* event;
    } cases[] = {
        {"toggle_monitor", {{"id", "m-1"}, {"enabled", false}}, "monitor:update"},
        {"remove_monitor", {{"id", "m-2"}}, "monitor:list"},
        {"save_config", {{"cfg", {{"monitorInterval", 3600}}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const int writing = app.send(c.command, c.args);
        const int listing = app.send("list_tasks");
        const json listed = app.answer(listing);
        EXPECT_EQ(listed["ok"], json::array());
        const json written = app.answer(writing);
        ASSERT_TRUE(written.contains("ok")) << written.dump();
        const std::vector<int> order = app.answer_order();
        EXPECT_LT(std::find(order.begin(), order.end(), listing),
                  std::find(order.begin(), order.end(), writing));
        if (c.event) {
            EXPECT_FALSE(app.events(c.event).empty());
        }
    }
    const auto stored = parse_monitors_text(test::read_text(data / "monitors.json"));
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored->size(), 99u);
    EXPECT_EQ((*stored)[1].id, "m-1");
    EXPECT_EQ((*stored)[1].status, "offline");
    EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace lumivex
