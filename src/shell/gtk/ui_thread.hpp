// Getting work onto the shell's UI thread (the thread that runs GLib's main loop) and, for a task,
// waiting for its answer: bounded by window_timeout, ended at once when the loop has stopped. A
// wait for an answer that only a later turn of the loop can give is refused on the UI thread
// itself, since it would wait for itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/waitable.hpp"
#include "util/result.hpp"

namespace lumivex {

class UiThread {
public:
    // The calling thread becomes the UI thread.
    UiThread();

    bool is_current() const { return std::this_thread::get_id() == ui_; }

    // Queues `f` to run on the UI thread at its next turn, in the order posted. Dropped, unrun,
    // once the loop has stopped.
    void post(std::function<void()> f);

    // Runs `f` on the UI thread and returns its result: at once when called there.
    template <class T>
    Result<T> call(std::function<Result<T>()> f) {
        if (is_current()) return f();
        return call_later<T>([f = std::move(f)](std::function<void(Result<T>)> done) { done(f()); });
    }

    // Starts an operation on the UI thread that answers later through its callback, and waits for
    // that answer. Refused on the UI thread.
    template <class T>
    Result<T> call_later(std::function<void(std::function<void(Result<T>)>)> start) {
        if (is_current()) return err(blocked_text());
        struct Pending {
            Latch done;
            std::mutex mu;
            std::optional<Result<T>> result;
        };
        auto pending = std::make_shared<Pending>();
        post([pending, start = std::move(start)] {
            start([pending](Result<T> r) {
                {
                    std::lock_guard lock(pending->mu);
                    if (pending->result) return;  // answered once
                    pending->result.emplace(std::move(r));
                }
                pending->done.set();
            });
        });
        const auto got = wait_any({&pending->done, &stopped_}, wait_limit());
        std::lock_guard lock(pending->mu);
        if (pending->result) return std::move(*pending->result);
        return err(got ? stopped_text() : timeout_text());
    }

    // Ends every wait now; later calls fail at once and posts are dropped.
    void stop();
    bool stopped() const { return stopped_.is_set(); }

private:
    static std::string blocked_text();
    static std::string stopped_text();
    static std::string timeout_text();
    // window_timeout of real time, in the program's clock.
    static std::chrono::nanoseconds wait_limit();

    std::thread::id ui_;
    Latch stopped_;
};

}  // namespace lumivex
