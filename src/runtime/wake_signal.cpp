#include "runtime/wake_signal.hpp"

namespace lumivex {

void WakeSignal::wake() {
    std::lock_guard lock(mu_);
    // A waiter that another source has woken already is no longer waiting: keep the wake-up.
    if (waiters_.fire_all() == 0) stored_ = true;
}

bool WakeSignal::wait(std::optional<std::chrono::nanoseconds> timeout) {
    return wait_any({this}, timeout).has_value();
}

bool WakeSignal::attach(Waiter* w, std::size_t index) {
    std::lock_guard lock(mu_);
    if (stored_) {
        // Handed over only when the waiter takes it; one that another source fired first leaves
        // the wake-up stored for the next wait.
        if (w->fire(index)) stored_ = false;
        return true;
    }
    waiters_.add(w, index);
    return false;
}

void WakeSignal::detach(Waiter* w) {
    std::lock_guard lock(mu_);
    waiters_.remove(w);
}

}  // namespace lumivex
