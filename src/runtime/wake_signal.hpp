// The wake-up signal of a stoppable task: waking it wakes every task waiting on it at that moment;
// with nobody waiting, one wake-up is kept for the next wait (never more than one).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "runtime/waitable.hpp"

namespace lumivex {

class WakeSignal : public Waitable {
public:
    void wake();
    // Waits for a wake-up (or the time-out); returns whether one came.
    bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

    bool attach(Waiter* w, std::size_t index) override;
    void detach(Waiter* w) override;

private:
    std::mutex mu_;
    bool stored_ = false;
    WaiterList waiters_;
};

}  // namespace lumivex
