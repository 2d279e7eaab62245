// The desktop program from start to exit: the main window and its page, the first commands, the
// minimum size, and the exit path with nothing running, with a job that stops and with one that
// never ends.
#include <gtest/gtest.h>

#include <csignal>

#include "desktop_helpers.hpp"

namespace lumivex::test {
namespace {

using namespace std::chrono_literals;

nlohmann::json info(DesktopDriver& app, const std::string& label) {
    return app.request({{"info", label}})["ok"];
}

TEST(DesktopStartup, TheMainWindowShowsThePageWhoseFirstCommandsFindTheState) {
    DesktopDriver app;
    app.wait_main_page();

    const nlohmann::json main = info(app, "main");
    EXPECT_EQ(main["title"], "Lumivex v7.3");
    EXPECT_EQ(main["width"], 1240);
    EXPECT_EQ(main["height"], 800);
    EXPECT_EQ(main["minWidth"], 1040);
    EXPECT_EQ(main["minHeight"], 660);
    EXPECT_TRUE(main["visible"]);
    EXPECT_EQ(main["uri"], "lumivex://app/index.html");
    // Centred on the screen (no window manager adds a frame under Xvfb).
    EXPECT_NEAR(main["x"].get<int>(), (main["screenWidth"].get<int>() - 1240) / 2, 2);
    EXPECT_NEAR(main["y"].get<int>(), (main["screenHeight"].get<int>() - 800) / 2, 2);
    EXPECT_EQ(app.request({{"labels", nullptr}})["ok"], nlohmann::json::array({"main"}));

    // The page's first reads, sent together as the page sends them.
    const nlohmann::json first = app.eval(
        "const b = window.__LUMIVEX__;"
        "const [tasks, monitors, cfg, about] = await Promise.all([b.invoke('list_tasks'), "
        "b.invoke('list_monitors'),"
        "  b.invoke('get_config'), b.invoke('app_info')]);"
        "return {tasks, monitors, outDir: cfg.outDir, version: about.version, title: document.title};");
    EXPECT_EQ(first["tasks"], nlohmann::json::array());
    EXPECT_EQ(first["monitors"], nlohmann::json::array());
    EXPECT_FALSE(first["outDir"].get<std::string>().empty());
    EXPECT_EQ(first["version"], "7.3.0");
    EXPECT_EQ(first["title"], "Lumivex");

    // Dragged smaller than its minimum, it stops at the minimum.
    app.request({{"resize", "main"}, {"width", 600}, {"height", 400}});
    nlohmann::json resized;
    for (int i = 0; i < 100; ++i) {
        resized = info(app, "main");
        if (resized["width"] != 1240) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(resized["width"], 1040);
    EXPECT_EQ(resized["height"], 660);

    // The page's confirm and alert are the program's own dialogs, with Chinese buttons; confirm
    // yields true only on OK.
    const auto dialogs = [&] {
        nlohmann::json open;
        for (int i = 0; i < 200 && open.empty(); ++i) {
            open = app.request({{"dialogs", nullptr}})["ok"];
            if (open.empty()) std::this_thread::sleep_for(20ms);
        }
        return open;
    };
    const struct {
        const char* script;
        nlohmann::json buttons;
        const char* press;
        nlohmann::json answer;
    } asked[] = {
        {"return await window.confirm('删除吗？');", {"取消", "确定"}, "确定", true},
        {"return await window.confirm('删除吗？');", {"取消", "确定"}, "取消", false},
        {"window.alert('好了'); return 'sync';", {"确定"}, "确定", "sync"},
    };
    for (const auto& c : asked) {
        const int id = app.send({{"eval", c.script}});
        const nlohmann::json open = dialogs();
        ASSERT_EQ(open.size(), 1u) << open.dump();
        EXPECT_EQ(open[0]["buttons"], c.buttons) << c.script;
        ASSERT_TRUE(app.request({{"press", c.press}}).contains("ok"));
        EXPECT_EQ(app.answer(id)["ok"], c.answer) << c.script;
        for (int i = 0; i < 100 && !app.request({{"dialogs", nullptr}})["ok"].empty(); ++i)
            std::this_thread::sleep_for(20ms);
    }

    // With nothing running, closing the main window ends the program at once.
    app.request({{"close", "main"}});
    EXPECT_TRUE(app.wait_event("closed", "main"));
    EXPECT_EQ(app.wait_exit(10s), 0);
}

// SIGTERM takes the exit path of a closed main window: the running job is told to stop, and once
// it has ended the program exits with code 0.
TEST(DesktopShutdown, ATerminateSignalStopsTheRunningJobAndExitsWithZero) {
    TempDir tools;
    write_fake_ffmpeg(tools.path(), "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 300");
    DesktopDriver app;
    app.wait_main_page();
    const std::string tool_pid = start_fake_job(app, tools.path());
    ASSERT_FALSE(tool_pid.empty());

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_TRUE(app.wait_event("closed", "main"));
    EXPECT_EQ(app.wait_exit(20s), 0);
    EXPECT_NE(::kill(std::stoi(tool_pid), 0), 0) << "the job's ffmpeg outlived the program";
}

// A job that never ends (its output stays open after ffmpeg is killed) holds the exit for 60
// checks of 0.5 s, then the program exits with code 0; the clock runs 20 times faster here.
TEST(DesktopShutdown, AJobThatNeverEndsHoldsTheExitForThirtySecondsAtMost) {
    TempDir tools;
    write_fake_ffmpeg(tools.path(), "sleep 120 &\necho $! > \"$(dirname \"$0\")/pid\"\nwait");
    DesktopDriver app({"LUMIVEX_TIME_SCALE=20"});
    app.wait_main_page();
    const std::string holder = start_fake_job(app, tools.path());
    ASSERT_FALSE(holder.empty());

    const auto closed = std::chrono::steady_clock::now();
    app.request({{"close", "main"}});
    EXPECT_TRUE(app.wait_event("closed", "main"));
    EXPECT_EQ(app.wait_exit(30s), 0);
    const auto held = std::chrono::steady_clock::now() - closed;
    // 30 s of program time are 1.5 s here: the exit waited for the checks, and no longer.
    EXPECT_GE(held, 1400ms);
    ::kill(std::stoi(holder), SIGKILL);
}

}  // namespace
}  // namespace lumivex::test
