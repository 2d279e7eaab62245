// The UI thread's queue: work from any thread runs on the UI thread in the order posted, the loop is
// woken only when the queue was empty, a waiting task gets its answer, and a stop ends it all.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/desktop/ui_thread.hpp"

namespace lumivex {
namespace {

TEST(UiThread, RunsPostedWorkInOrderAndAnswersWaitingTasks) {
    std::atomic<int> wakes{0};
    UiThread ui([&] { ++wakes; });
    std::vector<int> ran;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) ui.post([&ran, i] { ran.push_back(i); });
    });
    poster.join();
    EXPECT_EQ(wakes.load(), 1);
    ui.run_pending();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    // A task waits for its answer while the loop turns.
    std::atomic<bool> done{false};
    Result<int> got = err("none");
    std::thread task([&] {
        got = ui.call<int>([]() -> Result<int> { return 42; });
        done = true;
    });
    while (!done) {
        ui.run_pending();
        std::this_thread::yield();
    }
    task.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 42);
    // On the UI thread itself a wait for a later answer is refused, not dead-locked.
    EXPECT_FALSE(ui.call_later<int>([](UiThread::Answer<int>) {}));

    // Once stopped, queued work is dropped and a waiting task ends at once.
    ui.post([&ran] { ran.push_back(9); });
    ui.stop();
    ui.run_pending();
    EXPECT_EQ(ran.size(), 3u);
    std::thread late([&] { EXPECT_FALSE(ui.call<int>([]() -> Result<int> { return 1; })); });
    late.join();
}

}  // namespace
}  // namespace lumivex
