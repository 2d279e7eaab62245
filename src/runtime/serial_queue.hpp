// Work handed off in order: each piece runs on the runtime, one at a time, in the order it was
// posted, so that the caller's thread never waits for it and a later piece never overtakes an
// earlier one (a settings write, a switch of a monitored room).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "util/result.hpp"

namespace lumivex {

class Runtime;

class SerialQueue {
public:
    explicit SerialQueue(Runtime& runtime) : runtime_(runtime) {}
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues the work; it fails, and the work is dropped, when no task could be started to run it.
    Status post(std::function<void()> work);

private:
    struct Shared {
        std::mutex mu;
        std::deque<std::function<void()>> queued;
        bool draining = false;  // a task runs the queue
    };
    static void drain(const std::shared_ptr<Shared>& shared);

    Runtime& runtime_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace lumivex
