#include "platform/line_reader.hpp"

#include <cstring>

#include "util/text.hpp"

namespace lumivex {

void LineReader::cut_front(std::string& line, std::size_t keep) const {
    if (line.size() > keep) line.erase(0, line.size() - last_bytes(line, keep).size());
}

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
            // Cut now and then rather than at every read, and with room for the CR of the end.
            if (max_line_ != std::string::npos && line.size() > 2 * max_line_ + buf_.size())
                cut_front(line, max_line_ + 1);
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
        line.append(start, n);
        pos_ += n + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (max_line_ != std::string::npos) cut_front(line, max_line_);
        return true;
    }
    if (max_line_ != std::string::npos) cut_front(line, max_line_);
    // A last line without LF counts; after a read error the reader is done.
    return any && !failed_;
}

}  // namespace lumivex
