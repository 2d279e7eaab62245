// Standard input on Windows is read by a thread of its own (a console or a pipe cannot be waited
// on together with an event in one call); next() waits for what it hands over or for end().
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/input_lines.hpp"
#include "platform/platform.hpp"

namespace lumivex::platform {

namespace {

struct Buffer {
    std::mutex mu;
    std::condition_variable changed;
    std::string pending;
    bool at_end = false;
    bool ended = false;
};

}  // namespace

struct InputLines::Impl {
    std::shared_ptr<Buffer> buffer = std::make_shared<Buffer>();
    std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
};

InputLines::InputLines(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InputLines::~InputLines() { end(); }

Result<std::unique_ptr<InputLines>> InputLines::open() {
    auto impl = std::make_unique<Impl>();
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // The reader may stay blocked in ReadFile after we are gone; it holds the buffer itself.
    try {
        std::thread([buffer = impl->buffer, in] {
            char buf[65536];
            while (true) {
                DWORD n = 0;
                const bool ok =
                    in != nullptr && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &n, nullptr);
                std::lock_guard lock(buffer->mu);
                if (!ok || n == 0) {
                    buffer->at_end = true;
                    buffer->changed.notify_all();
                    return;
                }
                buffer->pending.append(buf, n);
                buffer->changed.notify_all();
                if (buffer->ended) return;
            }
        }).detach();
    } catch (const std::system_error& e) {
        return err(os_error_text(e.code()));
    }
    return std::unique_ptr<InputLines>(new InputLines(std::move(impl)));
}

void InputLines::end() {
    std::lock_guard lock(impl_->buffer->mu);
    impl_->buffer->ended = true;
    impl_->buffer->changed.notify_all();
}

std::optional<std::string> InputLines::next() {
    Buffer& in = *impl_->buffer;
    std::unique_lock lock(in.mu);
    while (!in.ended) {
        if (const auto nl = in.pending.find('\n', impl_->scanned); nl != std::string::npos) {
            std::string line = in.pending.substr(0, nl);
            in.pending.erase(0, nl + 1);
            impl_->scanned = 0;
            return line;
        }
        impl_->scanned = in.pending.size();
        if (in.at_end) {
            if (in.pending.empty()) return std::nullopt;
            std::string last = std::move(in.pending);
            in.pending.clear();
            impl_->scanned = 0;
            return last;
        }
        in.changed.wait(lock);
    }
    return std::nullopt;
}

}  // namespace lumivex::platform
