#include "platform/line_reader.hpp"

#include <cstring>

namespace lumivex {

bool LineReader::next(std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
        if (pos_ == len_) {
            if (eof_ || failed_) break;
            const long n = pipe_.read(buf_.data(), buf_.size());
            if (n < 0) {
                failed_ = true;
                break;
            }
            if (n == 0) {
                eof_ = true;
                break;
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
        }
        any = true;
        const char* start = buf_.data() + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        if (nl == nullptr) {
            line.append(start, len_ - pos_);
            pos_ = len_;
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
        line.append(start, n);
        pos_ += n + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    // A last line without LF counts; after a read error the reader is done.
    return any && !failed_;
}

}  // namespace lumivex
