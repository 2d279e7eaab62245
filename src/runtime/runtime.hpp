// The runtime that runs asynchronous commands and background tasks. Tasks may block (a request,
// a child's pipe), so each gets a thread of its own; the runtime can join everything it started.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/waitable.hpp"
#include "util/result.hpp"

namespace lumivex {

// The end of a task started with Runtime::spawn_with_result, and its result.
template <class T>
class TaskHandle {
public:
    // Set once the task has ended, whichever way.
    Waitable& ended() { return state_->ended; }

    // Waits for the task's end: its result, or none when it ended by an exception. The result is
    // handed out once.
    std::optional<T> join() {
        state_->ended.wait();
        std::lock_guard lock(state_->mu);
        return std::exchange(state_->result, std::nullopt);
    }

private:
    friend class Runtime;
    struct State {
        Latch ended;
        std::mutex mu;
        std::optional<T> result;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Runtime {
public:
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // Starts a task; nothing waits for it unless join_all is called. Fails, without running the
    // task, when no thread could be started for it.
    Status spawn(std::function<void()> task);

    // Starts a task whose result can be waited for.
    template <class T>
    Result<TaskHandle<T>> spawn_with_result(std::function<T()> task) {
        TaskHandle<T> handle;
        auto state = handle.state_;
        // The latch is set however the task ends, also when it throws.
        struct SetOnExit {
            std::shared_ptr<typename TaskHandle<T>::State> s;
            ~SetOnExit() { s->ended.set(); }
        };
        Status started = spawn([state, task = std::move(task)] {
            SetOnExit guard{state};
            T value = task();
            std::lock_guard lock(state->mu);
            state->result = std::move(value);
        });
        if (!started) return err(started.error());
        return handle;
    }

    // Waits until every task has ended, including tasks started meanwhile.
    void join_all();

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<bool> done;  // written under mu_
    };
    void reap_finished_locked(std::list<Entry>& finished);

    std::mutex mu_;
    std::list<Entry> entries_;
};

}  // namespace lumivex
