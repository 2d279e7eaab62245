#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

using nlohmann::json;

class Headless : public ::testing::Test {
protected:
    std::filesystem::path data() const { return home_.path() / "com.orvath.lumivex"; }
    // The live site is a dead loopback address: the monitor loop of the program never reaches out.
    test::HeadlessDriver start() {
        return test::HeadlessDriver(
            {test::data_home_entry(home_.path()), "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"});
    }

    test::TempDir home_;
};

TEST_F(Headless, AnswersTheGeneralCommandsAndEndsCleanlyAtTheEndOfInput) {
    auto app = start();
    const json info = app.call("app_info");
    EXPECT_EQ(info["ok"]["version"], "7.3.0");
    EXPECT_EQ(info["ok"]["dataDir"], data().string());

    const json cfg = app.call("get_config")["ok"];
    EXPECT_EQ(cfg["quality"], "origin");
    EXPECT_FALSE(std::filesystem::exists(data() / "config.json"));

    const json saved = app.call("save_config", {{"cfg", {{"quality", "hd"}, {"cookie", "sid_tt=1"}}}})["ok"];
    EXPECT_EQ(saved["quality"], "hd");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((data() / "config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_TRUE(app.call("login_state")["ok"]["logged"].get<bool>());

    EXPECT_EQ(app.call("list_tasks")["ok"], json::array());
    EXPECT_EQ(app.call("stop_task", {{"id", "x"}})["err"], "任务未在运行");
    EXPECT_EQ(app.call("no_such")["err"], "Command no_such not found");
    EXPECT_EQ(app.call("stop_task", json::object())["err"],
              "invalid args `id` for command `stop_task`: command stop_task missing required key id");
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(Headless, AnswersAreUtf8LinesEndingInALineFeedAlone) {
    // Read as bytes: a text-mode output would end every line with CR LF.
    SpawnOptions o;
    o.program = LUMIVEX_HEADLESS_BIN;
    o.environment = test::environment_with(
        {test::data_home_entry(home_.path()), "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"});
    o.pipe_stdin = true;
    auto child = ChildProcess::spawn(o);
    ASSERT_TRUE(child.ok()) << child.error();
    {
        auto in = (*child)->take_stdin();
        ASSERT_TRUE(
            in->write_all("{\"id\":1,\"cmd\":\"stop_task\",\"args\":{\"id\":\"x\"}}\n"
                          "{\"id\":2,\"cmd\":\"list_tasks\"}\n"));
    }
    auto out = (*child)->take_stdout();
    std::string bytes;
    char buf[4096];
    for (long n; (n = out->read(buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(bytes, "{\"id\":1,\"err\":\"任务未在运行\"}\n{\"id\":2,\"ok\":[]}\n");
    auto status = (*child)->wait();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->code, 0);
}

TEST_F(Headless, DuplicateKeysInsideArgumentsAndRawPayloadsAndBadLines) {
    auto app = start();
    app.send_line(R"({"id":1,"cmd":"save_config","args":{"cfg":{"quality":"a","quality":"b"}}})");
    EXPECT_EQ(app.answer(1)["err"],
              "invalid args `cfg` for command `save_config`: duplicate field `quality`");
    app.send_line(R"({"id":2,"cmd":"open_path","bytes":"AAEC"})");
    EXPECT_EQ(app.answer(2)["err"],
              "invalid args `path` for command `open_path`: command open_path expected a value for key path "
              "but the IPC "
              "call used a bytes payload");
    // Every line gets one answer: malformed and blank ones with id null, a call whose id is no
    // number or text (however deeply nested) as a call with id null.
    app.send_line("not json");
    app.send_line("");
    app.send_line(" \t ");
    app.send_line(std::string(R"({"id":9,"cmd":"list_tasks"})") + std::string("\0garbage", 8));
    app.send_line(R"({"id":{"n":1},"cmd":"list_tasks"})");
    app.send_line(R"({"id":)" + std::string(70000, '[') + std::string(70000, ']') +
                  R"(,"cmd":"list_tasks"})");
    app.send_line(R"({"id":3,"cmd":"list_monitors"})");  // no "args" at all
    EXPECT_EQ(app.answer(3)["ok"], json::array());
    const auto stray = app.stray_answers();
    ASSERT_EQ(stray.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stray[i]["id"], nullptr);
        EXPECT_TRUE(stray[i]["err"].get<std::string>().starts_with("invalid request: ")) << stray[i];
    }
    for (std::size_t i = 4; i < 6; ++i) EXPECT_EQ(stray[i], json({{"id", nullptr}, {"ok", json::array()}}));
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(Headless, MonitorListFromDiskWithEventsAndAKeptBadSettingsFile) {
    std::filesystem::create_directories(data());
    test::write_text(data() / "config.json", "{\"cookie\": \"a=1\",}");
    test::write_text(data() / "monitors.json",
                     R"([["m1","123456","n",true,"live","","t","k","c","","",0,""]])");
    auto app = start();
    EXPECT_EQ(app.call("get_config")["ok"]["cookie"], "");
    const json list = app.call("toggle_monitor", {{"id", "m1"}, {"enabled", false}})["ok"];
    EXPECT_EQ(list[0]["status"], "offline");
    const auto updates = app.wait_events("monitor:update", 1);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["id"], "m1");
    EXPECT_EQ(json::parse(test::read_text(data() / "monitors.json")), list);

    app.call("save_cookie", {{"cookie", "b=2"}});
    bool kept = false;
    for (const auto& e : std::filesystem::directory_iterator(data())) {
        kept |= e.path().filename().string().starts_with("config.json.bad-") &&
                test::read_text(e.path()) == "{\"cookie\": \"a=1\",}";
    }
    EXPECT_TRUE(kept);
    EXPECT_EQ(app.finish(), 0);
}

// Calls sent back to back, none waiting for an answer: each takes effect in its place, the reads
// after a write seeing it and none seeing a later one.
TEST_F(Headless, WritesAndTheReadsAfterThemTakeEffectInTheOrderSent) {
    std::filesystem::create_directories(data());
    test::write_text(data() / "monitors.json", R"([["m1","123456","",true,"live","","","","","","",0,""],)"
                                               R"(["m2","123457","",true,"live","","","","","","",0,""]])");
    auto app = start();
    std::vector<std::pair<int, int>> settings;   // get_config after save_config, with its minutes
    std::vector<std::pair<int, bool>> monitors;  // list_monitors after toggle_monitor of m2
    for (int i = 1; i <= 8; ++i) {
        const std::string dir = (home_.path() / ("out" + std::to_string(i))).string();
        app.send("save_config",
                 {{"cfg", {{"outDir", dir}, {"segmentMinutes", i}, {"cookie", "sid_tt=" + dir}}}});
        settings.emplace_back(app.send("get_config"), i);
        app.send("toggle_monitor", {{"id", "m2"}, {"enabled", i % 2 == 0}});
        monitors.emplace_back(app.send("list_monitors"), i % 2 == 0);
    }
    const int removed = [&] {
        app.send("remove_monitor", {{"id", "m1"}});
        return app.send("list_monitors");
    }();
    // A room added from its number is in the list asked for next, though the add waits on the site.
    const int added = [&] {
        app.send("add_monitor", {{"input", "123458"}});
        return app.send("list_monitors");
    }();
    const int logged = [&] {
        app.send("clear_cookie");
        return app.send("login_state");
    }();
    for (const auto& [id, minutes] : settings) {
        const json cfg = app.answer(id)["ok"];
        EXPECT_EQ(cfg["segmentMinutes"], minutes);
        EXPECT_EQ(cfg["outDir"], (home_.path() / ("out" + std::to_string(minutes))).string());
    }
    for (const auto& [id, enabled] : monitors) {
        const json list = app.answer(id)["ok"];
        ASSERT_EQ(list.size(), 2u) << list.dump();
        EXPECT_EQ(list[1]["enabled"], enabled) << list.dump();
    }
    EXPECT_EQ(app.answer(removed)["ok"].size(), 1u);
    const json with_added = app.answer(added)["ok"];
    ASSERT_EQ(with_added.size(), 2u) << with_added.dump();
    EXPECT_EQ(with_added[0]["webRid"], "123458") << with_added.dump();
    EXPECT_EQ(app.answer(logged)["ok"]["length"], 0);
    EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace lumivex
