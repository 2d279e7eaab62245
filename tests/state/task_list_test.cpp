/*
 * Tests the task list and the running-job registry: how records are made, inserted, turned into
 * JSON, capped at 300 and updated, and how running jobs are stopped. Each test works on the
 * fixture's state() and reads what it sent through shell_, which keeps payloads by event name. A
 * test clears shell_ so that it counts only later events. An insert and an update each sent one
 * "task:update" with task_json of the row. The last test puts in a shell that holds a delivery, to
 * check the order of those events across threads.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "json/json_writer.hpp"
#include "state/running_tasks.hpp"
#include "state/task_record.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

class TaskList : public test::StateFixture {
protected:
    // Makes a "split" record with the given status and inserts it. It returns what insert_task
    // gives back, so the id is the one the list holds.
    TaskRecord add(const std::string& status) {
        TaskRecord t = new_task("split", "clip.mp4");
        t.status = status;
        return insert_task(state(), t);
    }
};

TEST_F(TaskList, NewRecordComesFirstWithOneEvent) {
    const TaskRecord t = new_task("transcode", "a.mp4");
    EXPECT_EQ(t.status, "pending");
    // 36 characters with '4' at index 14 match the text layout of a version 4 UUID.
    EXPECT_EQ(t.id.size(), 36u);
    EXPECT_EQ(t.id[14], '4');
    add("done");
    // The shell is cleared after the first insert, so only the second insert's event is counted.
    // The new record is then at the front, before the older "done" one.
    shell_->clear();
    const TaskRecord inserted = add("running");
    EXPECT_EQ(state().tasks.records().front().id, inserted.id);
    ASSERT_EQ(shell_->payloads("task:update").size(), 1u);
    EXPECT_EQ(shell_->payloads("task:update")[0], task_json(inserted));
}

// Fields come out in declaration order, with defaults included. Doubles with whole values keep a
// fraction (elapsed and total as 0.0), while size prints as 1234.
TEST_F(TaskList, TheJsonFormKeepsDeclarationOrderAndFloatFractions) {
    TaskRecord t;
    t.id = "i";
    t.total = 0;
    t.progress = 0.25;
    t.size = 1234;
    EXPECT_EQ(
        task_json(t),
        R"({"id":"i","kind":"","title":"","sub":"","status":"","progress":0.25,"elapsed":0.0,"total":0.0,)"
        R"("size":1234,"speed":"","output":"","message":"","createdAt":"","room":""})");
}

// Trace: one running record, one done, then 298 that alternate running and failed, which makes
// 300. The 301st insert removes the oldest finished record, oldest_done, and not the even older
// oldest_running.
TEST_F(TaskList, AtTheCapTheOldestFinishedRecordGoesAndARunningOneNever) {
    const TaskRecord oldest_running = add("running");
    const TaskRecord oldest_done = add("done");
    for (int i = 0; i < 298; ++i) add(i % 2 ? "failed" : "running");
    ASSERT_EQ(state().tasks.size(), 300u);
    add("running");
    ASSERT_EQ(state().tasks.size(), 300u);
    auto has = [&](const std::string& id) { return state().tasks.find(id).has_value(); };
    EXPECT_TRUE(has(oldest_running.id));
    EXPECT_FALSE(has(oldest_done.id));

    // A running record never goes: while more than 300 run the list holds them all, and it
    // shrinks back to 300 as they end, the oldest finished ones first.
    for (const TaskRecord& t : state().tasks.records()) {
        // Every record is now running, so none can be removed. The next two inserts bring the list
        // to 302, and a "pending" record is not removed either.
        update_task(state(), t.id, [](TaskRecord& r) { r.status = "running"; });
    }
    const TaskRecord newest = add("running");
    add("pending");
    EXPECT_EQ(state().tasks.size(), 302u);
    EXPECT_TRUE(has(oldest_running.id));
    // Once newest is done it is the only finished record and the list is over the cap, so it goes
    // at once: 302 becomes 301. A "stopped" record below goes the same way: 301 becomes 300.
    update_task(state(), newest.id, [](TaskRecord& r) { r.status = "done"; });
    EXPECT_EQ(state().tasks.size(), 301u);
    EXPECT_FALSE(has(newest.id));
    update_task(state(), oldest_running.id, [](TaskRecord& r) { r.status = "stopped"; });
    EXPECT_EQ(state().tasks.size(), 300u);
    EXPECT_FALSE(has(oldest_running.id));
    // At the cap, an ending record stays: nothing is over.
    const TaskRecord last = state().tasks.records().back();
    // back() is the oldest record. At exactly 300, finishing it removes nothing.
    update_task(state(), last.id, [](TaskRecord& r) { r.status = "failed"; });
    EXPECT_TRUE(has(last.id));
}

// An update runs the lambda, sends one event with the new row, and json() lists that single row.
// After every record is removed, an update to the missing id sends nothing, so the count stays at
// 1.
TEST_F(TaskList, UpdatesChangeTheRowAndSkipARemovedOneSilently) {
    const TaskRecord t = add("running");
    shell_->clear();
    update_task(state(), t.id, [](TaskRecord& r) { r.progress = 0.5; });
    EXPECT_EQ(state().tasks.find(t.id)->progress, 0.5);
    ASSERT_EQ(shell_->payloads("task:update").size(), 1u);
    EXPECT_EQ(shell_->payloads("task:update")[0], task_json(*state().tasks.find(t.id)));
    EXPECT_EQ(state().tasks.json(), "[" + task_json(*state().tasks.find(t.id)) + "]");
    (void)state().tasks.remove_if_and_list([](const TaskRecord&) { return true; });
    update_task(state(), t.id, [](TaskRecord& r) { r.progress = 1; });
    EXPECT_EQ(shell_->payloads("task:update").size(), 1u);
}

// Stop matches the id exactly, so "JOB-A" gets the not-running error, and stopping a running job
// twice succeeds both times. Only that job's stop flag and wake are set. The entry stays until
// unregister_running_task, and after that stop fails.
TEST_F(TaskList, RunningRegistryStopsByExactIdAndKeepsTheEntry) {
    TaskControl a = register_running_task(state(), "job-a");
    TaskControl b = register_running_task(state(), "job-b");
    EXPECT_EQ(stop_running_task(state(), "JOB-A").error(), "任务未在运行");
    EXPECT_TRUE(stop_running_task(state(), "job-a").ok());
    EXPECT_TRUE(stop_running_task(state(), "job-a").ok());
    EXPECT_TRUE(a.stop->load());
    EXPECT_TRUE(a.wake->wait(std::chrono::milliseconds(0)));  // the stop is kept for the next wait
    EXPECT_FALSE(b.stop->load());
    EXPECT_FALSE(b.wake->wait(std::chrono::milliseconds(0)));
    unregister_running_task(state(), "job-a");
    EXPECT_EQ(stop_running_task(state(), "job-a").error(), "任务未在运行");
    EXPECT_EQ(running_task_ids(state()), std::vector<std::string>{"job-b"});
}

// Once shutting_down is set, registering a job sets its stop flag at once.
TEST_F(TaskList, AJobRegisteredAfterTheShutdownBeganIsStoppedAtOnce) {
    TaskControl before = register_running_task(state(), "before");
    state().shutting_down.set();
    TaskControl after = register_running_task(state(), "after");
    EXPECT_FALSE(before.stop->load());  // the shutdown itself stops the jobs it finds
    EXPECT_TRUE(after.stop->load());
}

// A shell that holds one "task:update" in its delivery, once armed, until released: a slow
// delivery on one thread while another thread changes the same task.
class HoldingShell : public test::FakeShell {
public:
    // When armed, the first "task:update" disarms it; exchange lets only one delivery be held.
    // That delivery signals holding and blocks on release before it is passed on. Every other
    // event goes straight through.
    bool emit(std::string_view event, std::string_view payload_json) override {
        if (event == "task:update" && armed.exchange(false)) {
            holding.set();
            release.wait();
        }
        return FakeShell::emit(event, payload_json);
    }
    std::atomic<bool> armed{false};
    Latch holding;
    Latch release;
};

// The shell is swapped before the insert, so its first payload, "running 0", is recorded. The
// progress event is held while the main thread marks the task done. The expected order needs the
// done event to arrive after the held one.
TEST_F(TaskList, EventsOfATaskArriveInTheOrderOfItsChanges) {
    auto shell = std::make_shared<HoldingShell>();
    shell_ = shell;
    const TaskRecord t = add("running");
    shell->armed = true;
    std::thread progress([&] { update_task(state(), t.id, [](TaskRecord& r) { r.progress = 0.5; }); });
    // Waits until the progress event is really held, so the done update below overlaps it.
    ASSERT_TRUE(shell->holding.wait(std::chrono::seconds(10)));
    // The progress event is still on its way when the job ends.
    update_task(state(), t.id, [](TaskRecord& r) {
        r.status = "done";
        r.progress = 1;
    });
    shell->release.set();
    progress.join();
    std::vector<std::string> seen;
    for (const std::string& p : shell->payloads("task:update")) {
        const auto v = nlohmann::json::parse(p);
        seen.push_back(v["status"].get<std::string>() + " " + std::to_string(v["progress"].get<double>()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"running 0.000000", "running 0.500000", "done 1.000000"}));
}

}  // namespace
}  // namespace lumivex
