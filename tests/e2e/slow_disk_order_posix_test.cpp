// The data folder on a disk that takes a second or two for each of the program's files, and calls
// sent back to back without waiting for answers: a call that depends on a write waits for it and
// sees it, one that does not is answered while the write goes on.
#include <algorithm>

#include <gtest/gtest.h>

#include "recorder/record_fixture.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/slow_disk_posix.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::json;

TEST(SlowDataDisk, ACallWaitsOnlyForTheWritesItDependsOn) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    test::SlowDisk disk(25'000);
    if (!disk.mounted()) GTEST_SKIP() << "no FUSE here";
    test::put_bulky_monitor_list(disk, 60);  // about a second for each write of it
    test::FakeLiveSite site;
    const std::string stream = site.set_stream("slow.flv", test::read_text(test::flv_file(2)));
    test::TempDir out;
    test::HeadlessDriver app(
        {test::data_home_entry(disk.path()), "LUMIVEX_SITE_ROOT=" + site.root(), "LUMIVEX_TIME_SCALE=50"});
    const auto answered_before = [&](int first, int second) {
        const std::vector<int> order = app.answer_order();
        return std::find(order.begin(), order.end(), first) < std::find(order.begin(), order.end(), second);
    };

    // A settings write as long as the monitor list's (the cookie makes it so).
    const json cfg = {{"outDir", out.path().string()},
                      {"segmentMinutes", 9},
                      {"autoRemuxMp4", false},
                      {"cookie", "sid_tt=" + std::string(25'000, 'c')}};
    const int saved = app.send("save_config", {{"cfg", cfg}});
    const int read = app.send("get_config");
    const int recorded = app.send("start_record", {{"opts", {{"streamUrl", stream}}}});
    const int monitors = app.send("list_monitors");
    const int tasks = app.send("list_tasks");
    const int stopped = app.send("stop_task", {{"id", "x"}});
    EXPECT_EQ(app.answer(stopped)["err"], "任务未在运行");
    EXPECT_EQ(app.answer(monitors)["ok"][1]["status"], "live");
    EXPECT_EQ(app.answer(tasks)["ok"], json::array());
    ASSERT_TRUE(app.answer(saved).contains("ok"));
    for (int independent : {monitors, tasks, stopped}) EXPECT_TRUE(answered_before(independent, saved));
    EXPECT_EQ(app.answer(read)["ok"]["outDir"], out.path().string());
    const json task = app.answer(recorded)["ok"]["task"];
    EXPECT_EQ(task["total"], 540.0);
    const json done = app.final_task_update(task.value("id", ""));
    EXPECT_EQ(fs::path(done.value("output", "")).parent_path(), out.path()) << done.dump();

    const int toggled = app.send("toggle_monitor", {{"id", "m-1"}, {"enabled", false}});
    const int listed = app.send("list_monitors");
    const int settings = app.send("get_config");
    const int tasks_again = app.send("list_tasks");
    EXPECT_EQ(app.answer(settings)["ok"]["segmentMinutes"], 9);
    EXPECT_EQ(app.answer(tasks_again)["ok"].size(), 1u);
    ASSERT_TRUE(app.answer(toggled).contains("ok"));
    for (int independent : {settings, tasks_again}) EXPECT_TRUE(answered_before(independent, toggled));
    EXPECT_EQ(app.answer(listed)["ok"][1]["status"], "offline");
    EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace lumivex
