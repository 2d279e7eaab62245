// Work that takes effect in the order it was handed over wherever one piece depends on another: a
// piece waits for every earlier one still under way that changes what it reads or changes, or that
// reads what it changes; a piece that shares nothing with those under way goes ahead at once. The
// pieces run on the runtime, so that whoever hands one over never waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace lumivex {

class Runtime;

// What a piece reads and changes, as bits of the caller's own choosing.
struct Touches {
    unsigned reads = 0;
    unsigned writes = 0;
};

// Whether `later` has to wait for `earlier`.
constexpr bool depends_on(Touches later, Touches earlier) {
    return (earlier.writes & (later.reads | later.writes)) != 0 || (earlier.reads & later.writes) != 0;
}

class OrderedWork {
public:
    // Lets the pieces after this one go; called once the piece has read and changed what it
    // touches, at the latest when it returns. Later calls do nothing.
    using Done = std::function<void()>;

    explicit OrderedWork(Runtime& runtime);
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // True when a piece with these touches would not have to wait: the caller may then do it on
    // its own thread instead, as long as that is all it touches.
    bool clear(Touches touches) const;

    // Hands a piece over. `work` runs on the runtime once no earlier piece it depends on is under
    // way. When no task can be started for it, `failed` gets the reason in its place (maybe
    // before post returns).
    void post(Touches touches, std::function<void(const Done&)> work,
              std::function<void(std::string)> failed);

private:
    struct Piece {
        std::uint64_t id;
        Touches touches;
        bool started = false;
        std::function<void(const Done&)> work;
        std::function<void(std::string)> failed;
    };
    // Kept by every task started here, so that a piece may end after the OrderedWork is gone.
    struct Shared {
        explicit Shared(Runtime& r) : runtime(r) {}
        Runtime& runtime;
        mutable std::mutex mu;
        std::list<Piece> pieces;  // in the order they came; each until its end
        std::uint64_t next_id = 0;
    };
    struct Ready {
        std::uint64_t id;
        std::function<void(const Done&)> work;
        std::function<void(std::string)> failed;
    };
    // Marks the waiting pieces that may go now as started and takes their work out. Under mu.
    static std::list<Ready> take_ready(Shared& shared);
    static void start(const std::shared_ptr<Shared>& shared, std::list<Ready> ready);
    static void finish(const std::shared_ptr<Shared>& shared, std::uint64_t id);

    std::shared_ptr<Shared> shared_;
};

}  // namespace lumivex
