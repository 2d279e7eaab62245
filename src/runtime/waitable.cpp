#include "runtime/waitable.hpp"

#include <algorithm>

#include "runtime/clock.hpp"

namespace lumivex {

bool Waiter::fire(std::size_t index) {
    std::lock_guard lock(mu_);
    if (fired_) return false;
    fired_ = index;
    cv_.notify_all();
    return true;
}

void WaiterList::remove(Waiter* w) {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [w](const Entry& e) { return e.waiter == w; }),
        entries_.end());
}

std::size_t WaiterList::fire_all() {
    std::size_t taken = 0;
    for (const Entry& e : entries_) taken += e.waiter->fire(e.index) ? 1 : 0;
    return taken;
}

std::optional<std::size_t> wait_any(std::initializer_list<Waitable*> sources,
                                    std::optional<std::chrono::nanoseconds> timeout) {
    Waiter waiter;
    std::vector<Waitable*> attached;
    attached.reserve(sources.size());
    std::size_t index = 0;
    for (Waitable* source : sources) {
        // A source that was ready fired the waiter itself; the rest need not be attached.
        if (source->attach(&waiter, index++)) break;
        attached.push_back(source);
    }
    {
        std::unique_lock lock(waiter.mu_);
        const auto fired = [&] { return waiter.fired_.has_value(); };
        if (timeout) {
            waiter.cv_.wait_for(lock, to_real(*timeout), fired);
        } else {
            waiter.cv_.wait(lock, fired);
        }
    }
    for (Waitable* source : attached) source->detach(&waiter);
    // Detached from every source, nothing can fire the waiter any more: a source that fired it
    // after the time-out has handed over its event, which is returned rather than dropped.
    std::lock_guard lock(waiter.mu_);
    return waiter.fired_;
}

void Latch::set() {
    std::lock_guard lock(mu_);
    if (set_.exchange(true)) return;
    waiters_.fire_all();
}

bool Latch::is_set() const { return set_.load(); }

bool Latch::wait(std::optional<std::chrono::nanoseconds> timeout) {
    return wait_any({this}, timeout).has_value();
}

bool Latch::attach(Waiter* w, std::size_t index) {
    std::lock_guard lock(mu_);
    if (set_.load()) {
        w->fire(index);
        return true;
    }
    waiters_.add(w, index);
    return false;
}

void Latch::detach(Waiter* w) {
    std::lock_guard lock(mu_);
    waiters_.remove(w);
}

}  // namespace lumivex
