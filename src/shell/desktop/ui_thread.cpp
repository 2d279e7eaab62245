/*
 * Queues work for the UI thread. post appends under a lock and wakes the loop only when the queue
 * goes from empty to non-empty. run_pending swaps the whole queue out and runs it, and skips
 * everything once stopped.
 */
#include "shell/desktop/ui_thread.hpp"

#include "runtime/clock.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

UiThread::UiThread(std::function<void()> wake) : ui_(std::this_thread::get_id()), wake_(std::move(wake)) {}

void UiThread::post(std::function<void()> f) {
    if (stopped()) return;
    bool was_empty = false;
    {
        std::lock_guard lock(queue_mu_);
        was_empty = queue_.empty();
        queue_.push_back(std::move(f));
    }
    // Later posts rely on the wake already pending from the first one.
    if (was_empty) wake_();
}

void UiThread::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue_mu_);
        // Running outside the lock lets work posted meanwhile queue up and wake the loop again,
        // instead of joining this batch.
        batch.swap(queue_);
    }
    for (auto& f : batch) {
        if (!stopped()) f();
    }
}

void UiThread::stop() { stopped_.set(); }

std::string UiThread::blocked_text() { return "cannot wait for a window's answer on the shell's UI thread"; }
std::string UiThread::stopped_text() { return "the shell has stopped"; }
std::string UiThread::timeout_text() { return "the window did not answer in time"; }

std::chrono::nanoseconds UiThread::wait_limit() {
    // window_timeout is multiplied by time_scale(); a scale of 0.5 halves the wait.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::nano>(
        std::chrono::nanoseconds(window_timeout).count() * time_scale()));
}

}  // namespace lumivex
