#include "runtime/ordered_work.hpp"

#include <algorithm>
#include <utility>

#include "runtime/runtime.hpp"

namespace lumivex {

OrderedWork::OrderedWork(Runtime& runtime) : shared_(std::make_shared<Shared>(runtime)) {}

bool OrderedWork::clear(Touches touches) const {
    std::lock_guard lock(shared_->mu);
    return std::none_of(shared_->pieces.begin(), shared_->pieces.end(),
                        [&](const Piece& p) { return depends_on(touches, p.touches); });
}

void OrderedWork::post(Touches touches, std::function<void(const Done&)> work,
                       std::function<void(std::string)> failed) {
    std::list<Ready> ready;
    {
        std::lock_guard lock(shared_->mu);
        shared_->pieces.push_back(
            Piece{shared_->next_id++, touches, false, std::move(work), std::move(failed)});
        ready = take_ready(*shared_);
    }
    start(shared_, std::move(ready));
}

std::list<OrderedWork::Ready> OrderedWork::take_ready(Shared& shared) {
    std::list<Ready> ready;
    for (auto it = shared.pieces.begin(); it != shared.pieces.end(); ++it) {
        if (it->started) continue;
        // Every piece before it counts, waiting ones too: a piece never overtakes one it depends on.
        const bool waits = std::any_of(shared.pieces.begin(), it,
                                       [&](const Piece& p) { return depends_on(it->touches, p.touches); });
        if (waits) continue;
        it->started = true;
        ready.push_back(Ready{it->id, std::move(it->work), std::move(it->failed)});
    }
    return ready;
}

void OrderedWork::start(const std::shared_ptr<Shared>& shared, std::list<Ready> ready) {
    for (Ready& r : ready) {
        const std::uint64_t id = r.id;
        auto failed = std::move(r.failed);
        const Status started = shared->runtime.spawn([shared, id, work = std::move(r.work)] {
            // The pieces after it go once it says so, or at its end however it ends.
            struct Release {
                std::shared_ptr<Shared> shared;
                std::uint64_t id;
                bool done = false;
                void operator()() {
                    if (std::exchange(done, true)) return;
                    finish(shared, id);
                }
                ~Release() { (*this)(); }
            } release{shared, id};
            work([&release] { release(); });
        });
        if (!started) {
            finish(shared, id);
            failed(started.error());
        }
    }
}

void OrderedWork::finish(const std::shared_ptr<Shared>& shared, std::uint64_t id) {
    std::list<Ready> ready;
    {
        std::lock_guard lock(shared->mu);
        const auto it = std::find_if(shared->pieces.begin(), shared->pieces.end(),
                                     [id](const Piece& p) { return p.id == id; });
        if (it != shared->pieces.end()) shared->pieces.erase(it);
        ready = take_ready(*shared);
    }
    start(shared, std::move(ready));
}

}  // namespace lumivex
