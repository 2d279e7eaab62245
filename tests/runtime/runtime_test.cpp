#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/wake_signal.hpp"

namespace lumivex {
namespace {

using namespace std::chrono_literals;

TEST(WakeSignal, WakeWithoutWaiterIsKeptForTheNextWaitOnlyOnce) {
    WakeSignal s;
    s.wake();
    s.wake();  // still one stored wake-up
    EXPECT_TRUE(s.wait(0ms));
    EXPECT_FALSE(s.wait(20ms));
}

TEST(WakeSignal, WakesEveryCurrentWaiterAndStoresNothing) {
    WakeSignal s;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (s.wait(10s)) ++woken;
        });
    }
    // Wake until all three have gone: a wake-up sent before a thread waits is stored for it.
    while (woken.load() < 3) {
        s.wake();
        std::this_thread::sleep_for(5ms);
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(WaitAny, ReturnsTheSourceThatFiredOrNoneOnTimeOut) {
    WakeSignal wake;
    Latch exited;
    EXPECT_EQ(wait_any({&exited, &wake}, 10ms), std::nullopt);

    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        exited.set();
    });
    EXPECT_EQ(wait_any({&wake, &exited}), 1u);
    t.join();
    // A latch stays set.
    EXPECT_EQ(wait_any({&wake, &exited}, 0ms), 1u);

    // A wake-up given while the waiter was busy elsewhere is not lost.
    WakeSignal stop;
    Latch never;
    stop.wake();
    EXPECT_EQ(wait_any({&never, &stop}, 1s), 1u);
}

TEST(WaitAny, AWakeTakenByAnotherSourceIsKept) {
    // The waiter is woken by the latch first; the wake-up that follows must not vanish with it.
    WakeSignal wake;
    Latch first;
    first.set();
    EXPECT_EQ(wait_any({&first, &wake}, 0ms), 0u);
    wake.wake();
    EXPECT_TRUE(wake.wait(0ms));
}

TEST(Clock, ScaledTimeRunsFasterForSleepsAndTimeouts) {
    set_time_scale(1000);
    const auto start_real = std::chrono::steady_clock::now();
    const SteadyTime start = steady_now();
    sleep_for(5s);
    WakeSignal s;
    EXPECT_FALSE(s.wait(5s));
    EXPECT_GE(steady_now() - start, 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - start_real, 5s);
    set_time_scale(1);
}

TEST(Runtime, JoinAllWaitsForTasksAndTheTasksTheyStart) {
    Runtime rt;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        rt.spawn([&] {
            rt.spawn([&] { ++done; });
            ++done;
        });
    }
    rt.join_all();
    EXPECT_EQ(done.load(), 40);
    rt.spawn([] { throw std::runtime_error("task failure stays in its task"); });
    rt.join_all();
}

}  // namespace
}  // namespace lumivex
