#include "runtime/runtime.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

#include <fmt/format.h>

namespace lumivex {

Runtime::~Runtime() { join_all(); }

void Runtime::reap_finished_locked(std::list<Entry>& finished) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (*it->done) {
            auto next = std::next(it);
            finished.splice(finished.end(), entries_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

Status Runtime::spawn(std::function<void()> task) {
    std::list<Entry> finished;
    Status started;
    {
        std::lock_guard lock(mu_);
        reap_finished_locked(finished);
        auto done = std::make_shared<bool>(false);
        try {
            entries_.push_back(Entry{std::thread([this, done, task = std::move(task)] {
                                         try {
                                             task();
                                         } catch (const std::exception& e) {
                                             std::fprintf(stderr, "lumivex: task ended by exception: %s\n",
                                                          e.what());
                                         } catch (...) {
                                             std::fprintf(stderr, "lumivex: task ended by exception\n");
                                         }
                                         std::lock_guard lock(mu_);
                                         *done = true;
                                     }),
                                     done});
        } catch (const std::system_error& e) {
            started = err(fmt::format("启动后台任务失败: {}", e.what()));
        }
    }
    for (Entry& e : finished) e.thread.join();
    return started;
}

void Runtime::join_all() {
    while (true) {
        std::list<Entry> batch;
        {
            std::lock_guard lock(mu_);
            if (entries_.empty()) return;
            batch.splice(batch.end(), entries_);
        }
        for (Entry& e : batch) {
            if (e.thread.joinable()) e.thread.join();
        }
    }
}

}  // namespace lumivex
