#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/platform.hpp"
#include "support/fake_site_fixture.hpp"
#include "support/file_size_limit_posix.hpp"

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

}  // namespace
}  // namespace lumivex
