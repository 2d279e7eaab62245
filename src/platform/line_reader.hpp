// Reads text lines from a pipe through one 8192-byte buffer: a line ends at LF, a CR right before
// the LF is dropped, and a last line without LF still counts. The line buffer is reused.
#pragma once

#include <array>
#include <string>

#include "platform/child_process.hpp"

namespace lumivex {

class LineReader {
public:
    explicit LineReader(PipeReader& pipe) : pipe_(pipe) {}

    // Fills `line` with the next line; false at the end of the stream or on a read error.
    bool next(std::string& line);
    bool failed() const { return failed_; }

private:
    PipeReader& pipe_;
    std::array<char, 8192> buf_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace lumivex
