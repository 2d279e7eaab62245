// Waiting on the first of several events. A task that must react to whichever comes first (its
// child's exit, a stop, a product change, a time-out) waits once on all of them here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace lumivex {

class Waitable;

// One pending wait; sources call fire() with the index under which they were attached.
class Waiter {
public:
    // Returns false when the waiter had been fired by another source already.
    bool fire(std::size_t index);

private:
    friend std::optional<std::size_t> wait_any(std::initializer_list<Waitable*>,
                                               std::optional<std::chrono::nanoseconds>);
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<std::size_t> fired_;
};

// Something that can be waited on. A source fires its waiters under its own lock, and gives up
// what it holds (a stored wake-up) only to a waiter whose fire() took it.
class Waitable {
public:
    virtual ~Waitable() = default;

    // Attaches a waiter. When the source is ready already it fires the waiter at once (consuming
    // what it holds only when the waiter took it), does not attach it, and returns true.
    virtual bool attach(Waiter* w, std::size_t index) = 0;
    virtual void detach(Waiter* w) = 0;
};

// Waits until one of the sources is ready and returns its index, or returns none when the
// time-out (program time, see clock.hpp) passes first. When several are ready, any may be taken;
// an event that is not returned stays with its source.
std::optional<std::size_t> wait_any(std::initializer_list<Waitable*> sources,
                                    std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

// A list of attached waiters, for implementing sources.
class WaiterList {
public:
    void add(Waiter* w, std::size_t index) { entries_.push_back({w, index}); }
    void remove(Waiter* w);
    bool empty() const { return entries_.empty(); }
    // Fires every attached waiter; returns how many took the event.
    std::size_t fire_all();

private:
    struct Entry {
        Waiter* waiter;
        std::size_t index;
    };
    std::vector<Entry> entries_;
};

// A one-way event: once set it stays set, and every wait on it returns at once.
class Latch : public Waitable {
public:
    void set();
    bool is_set() const;
    // Blocks until set (or the time-out passes); returns whether it is set.
    bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

    bool attach(Waiter* w, std::size_t index) override;
    void detach(Waiter* w) override;

private:
    std::mutex mu_;
    std::atomic<bool> set_{false};  // read without the lock by is_set
    WaiterList waiters_;
};

}  // namespace lumivex
