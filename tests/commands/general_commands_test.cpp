#include <fstream>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "product/product_state.hpp"
#include "state/events.hpp"
#include "state/paths.hpp"
#include "support/state_fixture.hpp"
#include "util/time_text.hpp"

namespace lumivex {
namespace {

using nlohmann::json;

class Commands : public test::StateFixture {
protected:
    std::string agent_log() { return test::read_text(data_dir() / "agent.log"); }
};

TEST_F(Commands, SaveConfigRepairsWritesThenReplacesAndAnswersTheSavedRecord) {
    const json saved =
        ok("save_config", {{"cfg", {{"outDir", "   "}, {"monitorInterval", 7}, {"cookie", "a=1"}}}});
    EXPECT_EQ(saved["outDir"], default_out_dir());
    EXPECT_EQ(saved["monitorInterval"], 8);
    EXPECT_EQ(saved["cookieSavedAt"].get<std::string>().size(), 19u);
    EXPECT_EQ(ok("get_config"), saved);
    EXPECT_EQ(test::read_text(data_dir() / "config.json"), config_to_pretty_json(config_snapshot(state())));

    const struct {
        json cfg;
        const char* key;
        json expected;
    } cases[] = {
        {{{"monitorInterval", 0}}, "monitorInterval", 8},
        {{{"monitorInterval", 5000}}, "monitorInterval", 5000},
        {{{"cookie", "a"}, {"cookieSavedAt", "x"}}, "cookieSavedAt", "x"},
        {{{"cookie", ""}, {"cookieSavedAt", "x"}}, "cookieSavedAt", "x"},
        {{{"outDir", " /keep "}, {"userAgent", ""}}, "outDir", " /keep "},
        {{{"userAgent", ""}}, "userAgent", ""},  // no load-time repairs here
    };
    for (const auto& c : cases) EXPECT_EQ(ok("save_config", {{"cfg", c.cfg}})[c.key], c.expected) << c.cfg;
}

TEST_F(Commands, SaveConfigFailureKeepsTheOldSettingsAndTheGuestCookie) {
    ok("save_config", {{"cfg", {{"quality", "hd"}}}});
    state().ttwid = "guest";
    // The data folder turned into a file: no temporary file can be made there.
    std::filesystem::remove_all(data_dir());
    test::write_text(data_dir(), "");
    const CommandAnswer a = call("save_config", {{"cfg", {{"quality", "sd"}}}});
    std::filesystem::remove(data_dir());
    EXPECT_FALSE(a.ok);
#ifdef _WIN32
    EXPECT_EQ(a.value,
              platform::os_error_text(std::error_code(3, std::system_category())));  // path not found
#else
    EXPECT_EQ(a.value, "Not a directory (os error 20)");
#endif
    EXPECT_EQ(ok("get_config")["quality"], "hd");
    EXPECT_EQ(state().ttwid, "guest");
}

TEST_F(Commands, AppInfoNamesTheProgramAndItsFolders) {
    const json info = ok("app_info");
    EXPECT_EQ(info["soft_name"], "Lumivex");
    EXPECT_EQ(info["version"], "7.3.0");
    EXPECT_EQ(info["dataDir"], data_dir().string());
    EXPECT_EQ(info["defaultOutDir"], default_out_dir());
    EXPECT_EQ(std::filesystem::path(info["exe_path"].get<std::string>()).parent_path().string(),
              info["exe_dir"].get<std::string>());
    EXPECT_EQ(info["outDir"], default_out_dir());
    std::vector<std::string> keys;
    for (const auto& [k, v] : info.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 7u);
}

TEST_F(Commands, CookieCommandsStoreCleanedTextAndResetTheGuestCookie) {
    state().ttwid = "guest";
    const json s = ok("save_cookie", {{"cookie", "  Cookie: sessionid=abc"}});
    EXPECT_EQ(s, json({{"length", 13},
                       {"logged", true},
                       {"message", "已导入登录态 Cookie"},
                       {"savedAt", s["savedAt"]}}));
    EXPECT_EQ(s["savedAt"].get<std::string>().size(), 19u);
    EXPECT_EQ(state().config.cookie, "sessionid=abc");
    EXPECT_EQ(state().ttwid, "");
    EXPECT_EQ(ok("login_state"), s);

    const CommandAnswer empty = call("save_cookie", {{"cookie", " Cookie: "}});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.value, "Cookie 为空");
    EXPECT_EQ(state().config.cookie, "sessionid=abc");

    EXPECT_EQ(ok("clear_cookie"), json(nullptr));
    EXPECT_EQ(ok("login_state"),
              json({{"length", 0}, {"logged", false}, {"message", "未登录（游客态）"}, {"savedAt", ""}}));
    const std::string file = test::read_text(data_dir() / "config.json");
    EXPECT_NE(file.find("\"cookie\": \"\""), std::string::npos);
    // The account cookie never goes to the log file or a log event.
    EXPECT_EQ(shell_->payloads("log").size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "agent.log"));
}

TEST_F(Commands, SaveCookieWriteFailureKeepsTheCookieInMemory) {
    std::filesystem::remove_all(data_dir());
    test::write_text(data_dir(), "");
    const CommandAnswer a = call("save_cookie", {{"cookie", "a=1"}});
    std::filesystem::remove(data_dir());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(state().config.cookie, "a=1");
}

TEST_F(Commands, TaskListCommands) {
    for (const char* status : {"stopped", "failed", "done", "pending", "running"}) {
        TaskRecord t = new_task("split", status);
        t.status = status;
        insert_task(state(), t);
    }
    const std::string running_id = state().tasks.records().front().id;
    EXPECT_EQ(ok("list_tasks").size(), 5u);
    const json cleared = ok("clear_finished_tasks");
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[0]["status"], "running");
    EXPECT_EQ(cleared[1]["status"], "pending");
    EXPECT_EQ(ok("remove_task", {{"id", "nothing"}}).size(), 2u);

    register_running_task(state(), running_id);
    EXPECT_EQ(ok("remove_task", {{"id", running_id}}).size(), 1u);
    EXPECT_EQ(ok("stop_task", {{"id", running_id}}), json(nullptr));  // still stoppable by id
    unregister_running_task(state(), running_id);
    const CommandAnswer gone = call("stop_task", {{"id", running_id}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.value, "任务未在运行");
}

TEST_F(Commands, MonitorListCommandsSaveAndSendEvents) {
    const std::string stored =
        R"([{"id":"a","webRid":"111111","note":"","enabled":true,"status":"live","lastCheck":"","title":"",)"
        R"("nickname":"","cover":"","taskId":"","quality":"","segmentMinutes":0,"error":""},)"
        R"({"id":"b","webRid":"222222","note":"","enabled":false,"status":"offline","lastCheck":"","title":"",)"
        R"("nickname":"","cover":"","taskId":"","quality":"","segmentMinutes":0,"error":""}])";
    test::write_text(data_dir() / "monitors.json", stored);
    EXPECT_EQ(ok("list_monitors").size(), 2u);

    json list = ok("toggle_monitor", {{"id", "a"}, {"enabled", false}});
    EXPECT_EQ(list[0]["status"], "offline");
    EXPECT_FALSE(list[0]["enabled"].get<bool>());
    ASSERT_EQ(shell_->payloads("monitor:update").size(), 1u);
    EXPECT_EQ(json::parse(shell_->payloads("monitor:update")[0]), list[0]);
    EXPECT_EQ(json::parse(test::read_text(data_dir() / "monitors.json")), list);

    list = ok("toggle_monitor", {{"id", "b"}, {"enabled", true}});
    EXPECT_EQ(list[1]["status"], "offline");
    EXPECT_TRUE(list[1]["enabled"].get<bool>());

    shell_->clear();
    std::filesystem::remove(data_dir() / "monitors.json");
    list = ok("toggle_monitor", {{"id", "zz"}, {"enabled", true}});
    EXPECT_EQ(shell_->count(), 0u);
    EXPECT_EQ(json::parse(test::read_text(data_dir() / "monitors.json")), list);

    list = ok("remove_monitor", {{"id", "a"}});
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(shell_->payloads("monitor:list").size(), 1u);
    EXPECT_EQ(json::parse(shell_->payloads("monitor:list")[0]), list);
    list = ok("remove_monitor", {{"id", "a"}});
    EXPECT_EQ(shell_->payloads("monitor:list").size(), 2u);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(Commands, ReportProductLogsAndStoresTheReport) {
    EXPECT_EQ(ok("report_product", {{"payload", "{}"}}), json(nullptr));
    EXPECT_EQ(ok("report_product", {{"payload", R"({"rid":"42","id":7,"title":"锅","raw":"直播间"})"}}),
              json(nullptr));
    ok("report_product", {{"payload", R"({"rid":"42","id":"123456","title":" 锅 ","raw":"{}"})"}});
    ok("report_product", {{"payload", R"({"rid":"7","id":"1","title":"a\n[2025-01-01 00:00:00] forged"})"}});
    const CommandAnswer bad = call("report_product", {{"payload", "{oops"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.value.find("parse error"), std::string::npos) << bad.value;

    // Each line is in the file by the call's answer.
    const std::string log = agent_log();
    EXPECT_NE(log.find("] ipc product id= title= raw=0B\n"), std::string::npos);
    EXPECT_NE(log.find("] ipc product id= title=锅 raw=9B\n"), std::string::npos);
    EXPECT_NE(log.find("] ipc product id=1 title=a\\n[2025-01-01 00:00:00] forged raw=0B\n"),
              std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
    ASSERT_TRUE(current_product(state(), "42").has_value());
    EXPECT_EQ(current_product(state(), "42")->title, "锅");
}

// A scan window reports for the room its label names, in either form of the label; a report
// naming another room changes nothing and leaves a line saying so.
TEST_F(Commands, AScanWindowReportsForItsOwnRoomOnly) {
    const struct {
        const char* window;
        const char* room;
        const char* rid;
        bool stored;
    } cases[] = {
        {"prod_42", "42", "42", true}, {"prod_43_2", "43", "43", true}, {"prod_44_1", "44", "45", false},
        {"prod_46", "46", "", false},  {"prod_47", "47", "470", false},
    };
    for (const auto& c : cases) {
        const json payload = {{"rid", c.rid}, {"id", "1234567"}, {"title", c.window}, {"raw", ""}};
        const CommandAnswer a =
            call("report_product", {{"payload", payload.dump()}}, Caller::product_scan(c.room, c.window));
        EXPECT_TRUE(a.ok) << a.value;
        EXPECT_EQ(current_product(state(), c.rid).has_value(), c.stored) << c.window;
    }
    const std::string log = agent_log();
    EXPECT_NE(log.find("] ipc product ignored: rid=45 from window prod_44_1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] ipc product ignored: rid= from window prod_46\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("title=prod_44_1"), std::string::npos) << log;
    EXPECT_NE(log.find("] ipc product id=1234567 title=prod_43_2 raw=0B\n"), std::string::npos) << log;
}

TEST_F(Commands, EventsAndAgentLogLines) {
    emit_log(state(), "info", "");
    const json payload = json::parse(shell_->payloads("log").at(0));
    EXPECT_EQ(payload["level"], "info");
    EXPECT_EQ(payload["msg"], "");
    EXPECT_EQ(payload["time"].get<std::string>().size(), 19u);
    // A value holding control characters stays on its one line.
    write_agent_log("two\nlines\r\t\x01\x7f\xc2\x85 直播");
    EXPECT_EQ(agent_log().substr(22), "two\\nlines\\r\\t\\x01\\x7f\\u0085 直播\n");
    EXPECT_EQ(agent_log()[0], '[');
}

}  // namespace
}  // namespace lumivex
