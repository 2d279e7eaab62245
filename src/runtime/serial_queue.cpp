#include "runtime/serial_queue.hpp"

#include "runtime/runtime.hpp"

namespace lumivex {

Status SerialQueue::post(std::function<void()> work) {
    std::lock_guard lock(shared_->mu);
    shared_->queued.push_back(std::move(work));
    if (shared_->draining) return {};
    // One task at a time runs what is queued, and ends when nothing is left. It is started under
    // the lock, so that a failure to start takes back this work alone.
    Status started = runtime_.spawn([shared = shared_] { drain(shared); });
    if (!started) {
        shared_->queued.pop_back();
        return started;
    }
    shared_->draining = true;
    return {};
}

void SerialQueue::drain(const std::shared_ptr<Shared>& shared) {
    while (true) {
        std::function<void()> next;
        {
            std::lock_guard lock(shared->mu);
            if (shared->queued.empty()) {
                shared->draining = false;
                return;
            }
            next = std::move(shared->queued.front());
            shared->queued.pop_front();
        }
        next();
    }
}

}  // namespace lumivex
