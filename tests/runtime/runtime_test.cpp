#include <atomic>
#include <functional>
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

// A source that lets a test act at the exact moments a waiter attaches to or detaches from it.
class HookSource : public Waitable {
public:
    std::function<void(Waiter*, std::size_t)> on_attach;
    std::function<void()> on_detach;

    bool attach(Waiter* w, std::size_t index) override {
        if (on_attach) on_attach(w, index);
        return false;
    }
    void detach(Waiter*) override {
        if (on_detach) on_detach();
    }
};

TEST(WaitAny, AnEventThatComesWhileTheWaitEndsIsNeverLost) {
    // A wake-up between the time-out and the detaching is handed over and returned.
    {
        WakeSignal late;
        HookSource hook;
        hook.on_detach = [&] { late.wake(); };
        EXPECT_EQ(wait_any({&hook, &late}, 1ms), 1u);
        EXPECT_FALSE(late.wait(0ms));  // returned, so not kept a second time
    }
    // One source fires while a later one that holds a stored wake-up is being attached: the first
    // is returned and the stored wake-up stays for the next wait.
    {
        HookSource first;
        first.on_attach = [](Waiter* w, std::size_t index) { w->fire(index); };
        WakeSignal stored;
        stored.wake();
        EXPECT_EQ(wait_any({&first, &stored}, 1s), 0u);
        EXPECT_TRUE(stored.wait(0ms));
    }
}

TEST(WaitAny, NoWakeUpIsLostUnderShortTimeOuts) {
    // Each wake-up is sent once the previous one has been seen, so every one of them must arrive,
    // however the waits with their 50 µs time-outs fall between them.
    WakeSignal a;
    WakeSignal b;
    constexpr int kRounds = 20000;
    std::atomic<int> seen{0};
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load()) {
            if (wait_any({&a, &b}, 50us)) seen.fetch_add(1);
        }
    });
    int lost = 0;
    for (int i = 0; i < kRounds && lost == 0; ++i) {
        // A spread of small delays puts the wake-ups at every point of the waits' lives.
        const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 70);
        while (std::chrono::steady_clock::now() < at) {
        }
        (i % 2 == 0 ? a : b).wake();
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (seen.load() <= i && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (seen.load() <= i) ++lost;
    }
    done.store(true);
    consumer.join();
    EXPECT_EQ(lost, 0);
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
        (void)rt.spawn([&] {
            (void)rt.spawn([&] { ++done; });
            ++done;
        });
    }
    rt.join_all();
    EXPECT_EQ(done.load(), 40);
    (void)rt.spawn([] { throw std::runtime_error("task failure stays in its task"); });
    rt.join_all();
}

TEST(Runtime, AHandleGivesTheResultOnceAndEndsAlsoForAThrowingTask) {
    Runtime rt;
    WakeSignal go;
    auto handle = rt.spawn_with_result<int>([&] {
        go.wait();
        return 42;
    });
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(wait_any({&handle->ended()}, 20ms), std::nullopt);
    go.wake();
    EXPECT_EQ(wait_any({&handle->ended()}, 10s), 0u);
    EXPECT_EQ(handle->join(), 42);
    EXPECT_EQ(handle->join(), std::nullopt);

    auto failing = rt.spawn_with_result<int>([]() -> int { throw std::runtime_error("no result"); });
    ASSERT_TRUE(failing.ok());
    EXPECT_EQ(failing->join(), std::nullopt);
    rt.join_all();
}

}  // namespace
}  // namespace lumivex
