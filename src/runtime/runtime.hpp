// The runtime that runs asynchronous commands and background tasks. Tasks may block (a request,
// a child's pipe), so each gets a thread of its own; the runtime can join everything it started.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace lumivex {

class Runtime {
public:
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // Starts a task; nothing waits for it unless join_all is called.
    void spawn(std::function<void()> task);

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
