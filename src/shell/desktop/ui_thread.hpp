// Getting work onto the shell's UI thread (the thread that runs the backend's event loop) and, for a
// task, waiting for its answer: bounded by window_timeout unless the operation always answers in the
// end, ended at once when the loop has stopped; an operation whose caller gave up is dropped or
// undone. A wait for an answer that only a later turn of the loop can give is refused on the UI
// thread itself, since it would wait for itself.
#pragma once

#include <deque>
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
    // The calling thread becomes the UI thread. `wake` is called, from any thread, when work was
    // queued on an empty queue: the backend's loop then calls run_pending on the UI thread at its
    // next turn.
    explicit UiThread(std::function<void()> wake);

    bool is_current() const { return std::this_thread::get_id() == ui_; }

    // Queues `f` to run on the UI thread at its next turn, in the order posted. Dropped, unrun,
    // once the loop has stopped.
    void post(std::function<void()> f);

    // On the UI thread: runs what was queued before this call; work queued meanwhile wakes the
    // loop again.
    void run_pending();

    // The callback of an operation started by call_later: true when the caller took the answer,
    // false when it had given up waiting (or an answer was given already).
    template <class T>
    using Answer = std::function<bool(Result<T>)>;

    // Runs `f` on the UI thread and returns its result: at once when called there. When the
    // caller stopped waiting (time-out) before `f` ran, `f` is dropped; when it ran but its result
    // came too late, `undo` is given that result on the UI thread, so nothing the caller was told
    // failed stays done.
    template <class T>
    Result<T> call(std::function<Result<T>()> f, std::function<void(T&)> undo = {}) {
        if (is_current()) return f();
        return call_later<T>([f = std::move(f), undo = std::move(undo)](Answer<T> done) {
            Result<T> r = f();
            if (r) {
                T value = *r;
                if (!done(std::move(r)) && undo) undo(value);
            } else {
                done(std::move(r));
            }
        });
    }

    // Starts an operation on the UI thread that answers later through its callback, and waits for
    // that answer. Refused on the UI thread. An operation whose caller has given up before its
    // turn does not start.
    template <class T>
    Result<T> call_later(std::function<void(Answer<T>)> start) {
        return call_later_within<T>(std::move(start), wait_limit());
    }

    // As call_later, but waits for as long as the operation takes: for one that answers in the end
    // whatever happens, such as a web view the runtime makes or fails to make.
    template <class T>
    Result<T> call_later_unbounded(std::function<void(Answer<T>)> start) {
        return call_later_within<T>(std::move(start), std::nullopt);
    }

    // Ends every wait now; later calls fail at once and posts are dropped.
    void stop();
    bool stopped() const { return stopped_.is_set(); }

private:
    template <class T>
    Result<T> call_later_within(std::function<void(Answer<T>)> start,
                                std::optional<std::chrono::nanoseconds> limit) {
        if (is_current()) return err(blocked_text());
        struct Pending {
            Latch done;
            std::mutex mu;
            std::optional<Result<T>> result;
            bool abandoned = false;
        };
        auto pending = std::make_shared<Pending>();
        post([pending, start = std::move(start)] {
            {
                std::lock_guard lock(pending->mu);
                if (pending->abandoned) return;
            }
            start([pending](Result<T> r) {
                {
                    std::lock_guard lock(pending->mu);
                    if (pending->result || pending->abandoned) return false;
                    pending->result.emplace(std::move(r));
                }
                pending->done.set();
                return true;
            });
        });
        const auto got = wait_any({&pending->done, &stopped_}, limit);
        std::lock_guard lock(pending->mu);
        if (pending->result) return std::move(*pending->result);
        pending->abandoned = true;
        return err(got ? stopped_text() : timeout_text());
    }

    static std::string blocked_text();
    static std::string stopped_text();
    static std::string timeout_text();
    // window_timeout of real time, in the program's clock.
    static std::chrono::nanoseconds wait_limit();

    std::thread::id ui_;
    std::function<void()> wake_;
    std::mutex queue_mu_;
    std::deque<std::function<void()>> queue_;
    Latch stopped_;
};

}  // namespace lumivex
