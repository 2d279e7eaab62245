// Standard input on Windows is read by a thread of its own (a console or a pipe cannot be waited
// on together with an event in one call); next() waits for what it hands over or for end(). A
// console is read as wide text.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/input_lines.hpp"
#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex::platform {

namespace {

struct Buffer {
    std::mutex mu;
    std::condition_variable changed;
    std::string pending;
    bool at_end = false;
    bool ended = false;
};

// A console is read as UTF-16 and handed on as UTF-8: its code page would garble typed text.
class ConsoleInput {
public:
    explicit ConsoleInput(HANDLE in) : in_(in) {
        DWORD mode = 0;
        console_ = in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
    }
    bool is_console() const { return console_; }

    // Up to `size` bytes of UTF-8 into `out`; false on a read error. Ctrl+Z at the start of a
    // line ends the input, as it does for a console read as bytes.
    bool read(char* out, std::size_t size, DWORD& n) {
        n = 0;
        while (pending_.empty()) {
            wchar_t wide[4096];
            DWORD got = 0;
            // A quarter of the room: one UTF-16 unit takes at most three bytes of UTF-8.
            const auto room = static_cast<DWORD>(std::min<std::size_t>(size / 4, std::size(wide) - 1));
            if (!ReadConsoleW(in_, wide, room, &got, nullptr)) return false;
            if (got == 0) return true;
            std::wstring_view text(wide, got);
            std::wstring whole = std::move(high_);
            high_.clear();
            whole.append(text);
            // A character beyond the basic plane may come in two reads.
            if (!whole.empty() && whole.back() >= 0xD800 && whole.back() <= 0xDBFF) {
                high_ = whole.back();
                whole.pop_back();
            }
            if (whole.size() >= 1 && whole[0] == 0x1A && at_line_start_) return true;
            if (!whole.empty()) at_line_start_ = whole.back() == L'\n';
            pending_ = from_wide(whole);
        }
        n = static_cast<DWORD>(std::min(size, pending_.size()));
        std::memcpy(out, pending_.data(), n);
        pending_.erase(0, n);
        return true;
    }

private:
    HANDLE in_;
    bool console_ = false;
    bool at_line_start_ = true;
    std::wstring high_;
    std::string pending_;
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
            ConsoleInput console(in);
            while (true) {
                DWORD n = 0;
                const bool ok = in != nullptr && in != INVALID_HANDLE_VALUE &&
                                (console.is_console() ? console.read(buf, sizeof buf, n)
                                                      : ReadFile(in, buf, sizeof buf, &n, nullptr) != FALSE);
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
