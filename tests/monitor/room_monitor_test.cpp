/*
 * Tests of the room monitor through its commands: a pass over every entry (check_all_monitors), a
 * refresh of one entry (check_monitor), adding an entry (add_monitor), and the timed monitor_loop.
 * Each test seeds the shared monitor list with add_entry and sets the fake site's answers with
 * room() or set_entry. It then makes calls and reads the results back through entry(), the saved
 * monitors file and the "monitor:update" payloads the shell recorded. Recording tasks, the
 * running-task registry and the shutting_down flag live in the same state. Together they decide
 * whether a pass asks the site, starts a recording or leaves an entry alone. Some tests race two
 * callers with std::async to show that only one of them takes effect.
 */
#include <future>
#include <stdexcept>

#include "monitor/monitor_loop.hpp"
#include "recorder/record_fixture.hpp"
#include "state/paths.hpp"
#include "state/running_tasks.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex {
namespace {

using test::json;

class RoomMonitor : public test::RecordFixture {
protected:
    // The interval test reads this 200 as 200 times real time, which lets several 8 s passes
    // happen within a short wait.
    RoomMonitor() : RecordFixture(200) {}

    // Puts an entry into the list as a saved list would.
    std::string add_entry(const std::string& rid, bool enabled = true, const std::string& task = "") {
        Monitor m;
        m.id = "m-" + rid;
        m.webRid = rid;
        m.enabled = enabled;
        // An entry given a task starts as "recording", as a saved list shows a running recording;
        // otherwise it starts as "unknown".
        m.status = task.empty() ? "unknown" : "recording";
        m.nickname = "N" + rid;
        m.taskId = task;
        // The list is copied from a snapshot, extended and assigned back whole, so the new entry
        // goes to the end; tests call this before any pass starts.
        std::vector<Monitor> list = state().monitors.snapshot();
        list.push_back(m);
        state().monitors.assign(std::move(list));
        return m.id;
    }
    Monitor entry(const std::string& id) {
        for (const Monitor& m : state().monitors.snapshot()) {
            if (m.id == id) return m;
        }
        // A missing id fails the test but still returns an empty Monitor, so the caller's checks
        // run and report.
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    json list(const CommandAnswer& a) {
        // On failure the answer's value holds the error text, which this message shows.
        EXPECT_TRUE(a.ok) << a.value;
        return json::parse(a.value);
    }
};

TEST_F(RoomMonitor, APassChecksEveryEnabledRoom) {
    configure([](Config& c) { c.autoRecord = false; });
    // Nothing enabled: nothing changes, nothing is sent.
    add_entry("900004", false);
    // A pass answers the whole list, disabled entries included. It sends no update because the
    // only entry is disabled.
    EXPECT_EQ(list(call("check_all_monitors")).size(), 1u);
    EXPECT_TRUE(shell_->payloads("monitor:update").empty());

    room("900001", "在播", "http://127.0.0.1:9/x.flv");
    // With the trailing 0 the site reports this room off the air, which the pass records as
    // offline.
    room("900002", "下播", "http://127.0.0.1:9/x.flv", 0);
    add_entry("900001");
    add_entry("900002");
    add_entry("900003");  // unknown to the site
    const json answer = list(call("check_all_monitors"));
    // Four entries: the three enabled ones are checked and send one update each (3 below), while
    // the disabled 900004 is left untouched with no lastCheck.
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(entry("m-900001").status, "live");
    // A live answer also replaces the stored nickname "N900001" with the site's name.
    EXPECT_EQ(entry("m-900001").nickname, "在播");
    EXPECT_EQ(entry("m-900002").status, "offline");
    EXPECT_EQ(entry("m-900003").status, "unknown");
    // A room the site does not know stays "unknown" but records the reason in error.
    EXPECT_FALSE(entry("m-900003").error.empty());
    EXPECT_EQ(entry("m-900004").status, "unknown");
    EXPECT_TRUE(entry("m-900004").lastCheck.empty());
    EXPECT_EQ(shell_->payloads("monitor:update").size(), 3u);
    // The file on disk parses back to exactly the in-memory list, so the pass saved after its last
    // change.
    EXPECT_EQ(parse_monitors_text(test::read_text(monitors_path())).value(), state().monitors.snapshot());
    // autoRecord is off, so the live room starts no recording.
    EXPECT_EQ(state().tasks.size(), 0u);
}

TEST_F(RoomMonitor, ALiveRoomIsRecordedOnceAndFollowedToItsEnd) {
    // A live room here starts an actual recording, so a real ffmpeg is needed.
    LUMIVEX_NEEDS_REAL_FFMPEG();
    // The stream fails at once: the recording reconnects to its limit and fails.
    room("900010", "自动", site_.url("/stream/gone.flv"));
    const std::string id = add_entry("900010");
    // With 0 on the entry, the segment length comes from the configured setting, as task.total
    // shows below.
    state().monitors.update(id, [](Monitor& m) { m.segmentMinutes = 0; });
    // Two passes asked at once start one recording.
    table();  // built before the two callers race for it
    auto a = std::async(std::launch::async, [&] { return call("check_all_monitors"); });
    auto b = std::async(std::launch::async, [&] { return call("check_all_monitors"); });
    EXPECT_TRUE(a.get().ok);
    EXPECT_TRUE(b.get().ok);
    // Both calls succeed, but between them they start exactly one recording.
    ASSERT_EQ(state().tasks.size(), 1u);
    const Monitor recording = entry(id);
    EXPECT_EQ(recording.status, "recording");
    const TaskRecord task = state().tasks.records().front();
    EXPECT_EQ(recording.taskId, task.id);
    EXPECT_EQ(task.total, 60.0);  // segmentMinutes 0: the setting's
    const auto infos = log_lines("info");
    // Exactly one log line announces the triggered recording; a second start would make it two.
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "监控触发录制：N900010（900010）"), 1);

    // The stream fails at once, so the task ends failed after its reconnect limit rather than
    // after a real stream length.
    const TaskRecord failed = test::wait_for_end(state(), task.id);
    ASSERT_EQ(failed.status, "failed");
    // The next pass notes the failure, then the room request replaces the note.
    site_.go_off_air_after("900010", 0);
    shell_->clear();
    EXPECT_TRUE(call("check_all_monitors").ok);
    const auto updates = shell_->payloads("monitor:update");
    ASSERT_GE(updates.size(), 2u);
    // The first update carries the failed task's message and an empty taskId. The room request
    // that follows then empties error, as the stored entry shows.
    EXPECT_EQ(json::parse(updates[0])["error"], failed.message);
    EXPECT_EQ(json::parse(updates[0])["status"], "offline");
    EXPECT_EQ(json::parse(updates[0])["taskId"], "");
    EXPECT_EQ(entry(id).error, "");
    EXPECT_EQ(entry(id).status, "offline");
}

TEST_F(RoomMonitor, ARunningRecordingIsNotCheckedAgain) {
    TaskRecord t = new_task("record", "x");
    t.status = "running";
    // The task is only inserted as running, with no process behind it, yet the pass treats it as a
    // recording in progress.
    const std::string task = insert_task(state(), t).id;
    const std::string id = add_entry("900020", true, task);
    EXPECT_TRUE(call("check_all_monitors").ok);
    EXPECT_EQ(entry(id).status, "recording");
    // The pass stamps lastCheck even though it never asks the site for this room.
    EXPECT_FALSE(entry(id).lastCheck.empty());
    EXPECT_TRUE(site_.requests_to(test::FakeLiveSite::kEntryPath).empty());
    // Once the program is ending, a pass takes no further room: nothing is asked or started.
    room("900021", "迟到", "http://127.0.0.1:9/x.flv");
    const std::string late = add_entry("900021");
    // With shutting_down set before the pass, the new enabled room is neither asked nor recorded,
    // and the task count stays at the one inserted above.
    state().shutting_down.set();
    EXPECT_TRUE(call("check_all_monitors").ok);
    EXPECT_EQ(entry(late).status, "unknown");
    EXPECT_EQ(entry_requests("900021"), 0);
    EXPECT_EQ(state().tasks.size(), 1u);
}

TEST_F(RoomMonitor, CheckMonitorRefreshesOneEntry) {
    room("900030", "单查", "http://127.0.0.1:9/x.flv");
    // The entry is disabled, yet check_monitor still asks the site for it.
    const std::string id = add_entry("900030", false);
    const json one = json::parse(call("check_monitor", {{"id", id}}).value);
    EXPECT_EQ(one["status"], "live");
    EXPECT_EQ(one["nickname"], "单查");
    EXPECT_EQ(state().tasks.size(), 0u);  // never records
    // An unknown id answers the JSON text null rather than failing.
    EXPECT_EQ(call("check_monitor", {{"id", "nope"}}).value, "null");
    const std::string gone = add_entry("900031");
    // A room the site lacks answers "unknown", and its error is kept on the stored entry.
    EXPECT_EQ(json::parse(call("check_monitor", {{"id", gone}}).value)["status"], "unknown");
    EXPECT_FALSE(entry(gone).error.empty());
}

TEST_F(RoomMonitor, AddMonitorChecksOnceAndRefusesDuplicates) {
    configure([](Config& c) {
        c.quality = "hd";
        c.segmentMinutes = 45;
    });
    room("900040", "新增", "http://127.0.0.1:9/x.flv");
    // Neither quality nor segmentMinutes is given, so the new entry takes both from the
    // configuration.
    const json added = json::parse(call("add_monitor", {{"input", "900040"}, {"note", "备注"}}).value);
    EXPECT_EQ(added["webRid"], "900040");
    EXPECT_EQ(added["status"], "live");
    EXPECT_EQ(added["note"], "备注");
    EXPECT_EQ(added["quality"], "hd");
    EXPECT_EQ(added["segmentMinutes"], 45);
    EXPECT_EQ(added["id"].get<std::string>().size(), 36u);
    EXPECT_FALSE(added["lastCheck"].get<std::string>().empty());
    // The last update event, once parsed, equals the added entry.
    EXPECT_EQ(json::parse(shell_->payloads("monitor:update").back()), added);
    // A site URL with a query string resolves to the same room id, so the add is refused and
    // answers the duplicate message.
    EXPECT_EQ(call("add_monitor", {{"input", site_.root() + "900040?from=x"}}).value,
              "该直播间已经在监控列表中");

    // A failed first check leaves "unknown" without an error; an empty quality stays empty.
    const json quiet = json::parse(
        call("add_monitor", {{"input", "900041"}, {"quality", ""}, {"segmentMinutes", nullptr}}).value);
    // 900041 has no room on the fake site, so the first check fails without setting error, unlike
    // check_monitor.
    EXPECT_EQ(quiet["status"], "unknown");
    EXPECT_EQ(quiet["error"], "");
    EXPECT_EQ(quiet["quality"], "");
    // A null segmentMinutes falls back to the configured 45, while an empty quality is kept as
    // given.
    EXPECT_EQ(quiet["segmentMinutes"], 45);
    // New entries go to the front of the list.
    EXPECT_EQ(state().monitors.snapshot().front().webRid, "900041");
    // Input that names no room fails the call.
    EXPECT_FALSE(call("add_monitor", {{"input", "no room"}}).ok);

    // Two adds of one room at once give one entry.
    auto a = std::async(std::launch::async, [&] { return call("add_monitor", {{"input", "900042"}}); });
    auto b = std::async(std::launch::async, [&] { return call("add_monitor", {{"input", "900042"}}); });
    const CommandAnswer ra = a.get();
    const CommandAnswer rb = b.get();
    // Exactly one of the two concurrent adds succeeds; the other answers the duplicate message.
    EXPECT_NE(ra.ok, rb.ok);
    EXPECT_EQ((ra.ok ? rb : ra).value, "该直播间已经在监控列表中");
    // Three entries remain (900040, 900041 and a single 900042), both in memory and in the saved
    // file.
    EXPECT_EQ(state().monitors.snapshot().size(), 3u);
    EXPECT_EQ(parse_monitors_text(test::read_text(monitors_path())).value().size(), 3u);
}

TEST_F(RoomMonitor, TheLoopPassesOnItsIntervalAndEndsWithTheProgram) {
    const struct {
        std::uint64_t configured, used;
    } clamps[] = {{0, 8}, {5, 8}, {8, 8}, {30, 30}, {3600, 3600}, {100000, 3600}};
    // The interval is clamped into 8..3600 seconds: 0 and 5 become 8, 100000 becomes 3600, and
    // values inside pass unchanged.
    for (const auto& c : clamps) EXPECT_EQ(monitor_interval_seconds(c.configured), c.used);

    configure([](Config& c) {
        c.autoRecord = false;
        c.monitorInterval = 8;
    });
    room("900050", "定时", "http://127.0.0.1:9/x.flv");
    add_entry("900050");
    // The loop runs on its own thread until shutting_down is set below.
    std::thread loop([&] { monitor_loop(state_ptr()); });
    // 3 s, then a pass every 8 s: at 200 times real time, a few passes in a fraction of a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // This polls for three site requests, with a 10 s wall-clock cap so that a stuck loop fails
    // the test instead of hanging it.
    while (entry_requests("900050") < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(entry_requests("900050"), 3);
    // A long interval never holds the exit.
    configure([](Config& c) { c.monitorInterval = 3600; });
    // This lets the loop reach a wait under the new interval before shutdown is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = std::chrono::steady_clock::now();
    state().shutting_down.set();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}

TEST_F(RoomMonitor, APassAndARefreshWriteTheListOnceWhenTheyEnd) {
    configure([](Config& c) { c.autoRecord = false; });
    // The forty rooms split by i % 3: live, ended (set through set_entry), and unknown to the
    // site.
    for (int i = 0; i < 40; ++i) {
        const std::string rid = std::to_string(900100 + i);
        if (i % 3 == 0) room(rid, "主播" + rid, "http://127.0.0.1:9/x.flv");
        if (i % 3 == 1)
            site_.set_entry(rid, test::FakeAnswer::json(test::ended_entry_json("昨晚", "主播" + rid)));
        add_entry(rid);  // the others are unknown to the site
    }
    // replacements() and bytes_written() count whole-file saves, so their differences show how
    // many saves a call made.
    StoredFile& file = state().monitors.file();
    const auto writes = file.replacements();
    const auto bytes = file.bytes_written();
    EXPECT_TRUE(call("check_all_monitors").ok);
    // The whole pass over 40 entries makes one save, not one per entry, and its bytes equal the
    // file now on disk.
    EXPECT_EQ(file.replacements() - writes, 1u);
    EXPECT_EQ(file.bytes_written() - bytes, test::read_text(monitors_path()).size());
    EXPECT_EQ(parse_monitors_text(test::read_text(monitors_path())).value(), state().monitors.snapshot());
    EXPECT_EQ(shell_->payloads("monitor:update").size(), 40u);

    EXPECT_TRUE(call("check_monitor", {{"id", "m-900100"}}).ok);
    // Refreshing one entry adds one save, while an unknown id adds none.
    EXPECT_EQ(file.replacements() - writes, 2u);
    EXPECT_EQ(call("check_monitor", {{"id", "nope"}}).value, "null");
    EXPECT_EQ(file.replacements() - writes, 2u);
}

// A recording counts as running while it is registered, also once its record left the list.
TEST_F(RoomMonitor, ARegisteredRecordingIsNotStartedAgainAfterItsRecordWasRemoved) {
    room("900200", "常驻", "http://127.0.0.1:9/x.flv");
    TaskRecord t = new_task("record", "x");
    t.status = "running";
    const std::string task = insert_task(state(), t).id;
    (void)register_running_task(state(), task);
    const std::string id = add_entry("900200", true, task);
    // remove_task drops the record and answers an empty list, while the registration stays.
    EXPECT_EQ(json::parse(call("remove_task", {{"id", task}}).value), json::array());

    EXPECT_TRUE(call("check_all_monitors").ok);
    EXPECT_EQ(entry(id).status, "recording");
    EXPECT_EQ(entry(id).taskId, task);
    // The registration alone keeps the entry recording: the site gets no request and no new task
    // starts, though the task list is empty.
    EXPECT_EQ(entry_requests("900200"), 0);
    EXPECT_EQ(state().tasks.size(), 0u);

    // Once it has ended, the next pass lets go of it and asks the room again.
    unregister_running_task(state(), task);
    configure([](Config& c) { c.autoRecord = false; });
    EXPECT_TRUE(call("check_all_monitors").ok);
    EXPECT_EQ(entry(id).taskId, "");
    EXPECT_EQ(entry(id).status, "live");
    EXPECT_EQ(entry_requests("900200"), 1);
}

// A pass that throws is logged, and the loop goes on with its next pass.
TEST_F(RoomMonitor, APassThatThrowsIsLoggedAndTheLoopGoesOn) {
    std::atomic<bool> failed{false};
    // Only the first "monitor:update" emit throws; exchange flips the flag once, so later passes
    // send normally.
    shell_->on_emit([&](std::string_view event) {
        if (event == "monitor:update" && !failed.exchange(true)) throw std::runtime_error("页面已关闭");
    });
    configure([](Config& c) {
        c.autoRecord = false;
        c.monitorInterval = 8;
    });
    room("900400", "异常", "http://127.0.0.1:9/x.flv");
    add_entry("900400");
    std::thread loop([&] { monitor_loop(state_ptr()); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (entry_requests("900400") < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state().shutting_down.set();
    loop.join();
    EXPECT_GE(entry_requests("900400"), 2);
    bool logged = false;
    // The warning carries the thrown message, both in the log lines and in the agent log file.
    for (const std::string& line : log_lines("warn")) logged = logged || line == "监控检查出错：页面已关闭";
    EXPECT_TRUE(logged);
    EXPECT_NE(test::read_text(agent_log_path()).find("监控检查出错：页面已关闭"), std::string::npos);
    // A later pass, after the one that threw, stored the entry as live.
    EXPECT_EQ(entry("m-900400").status, "live");
}

}  // namespace
}  // namespace lumivex
