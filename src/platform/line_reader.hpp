// Reads text lines from a pipe through one 8192-byte buffer: a line ends at LF, a CR right before
// the LF is dropped, and a last line without LF still counts. The line buffer is reused.
#pragma once

#include <array>
#include <string>

#include "platform/child_process.hpp"

namespace lumivex {

class LineReader {
public:
    // A line longer than `max_line` bytes keeps only its last bytes, from the first character
    // boundary (UTF-8) among them: a child writing without line ends never fills the memory.
    explicit LineReader(PipeReader& pipe, std::size_t max_line = std::string::npos)
        : pipe_(pipe), max_line_(max_line) {}

    // Fills `line` with the next line; false at the end of the stream or on a read error.
    bool next(std::string& line);
    bool failed() const { return failed_; }

private:
    // Drops the front of a line grown beyond `keep` bytes.
    void cut_front(std::string& line, std::size_t keep) const;

    PipeReader& pipe_;
    std::size_t max_line_;
    std::array<char, 8192> buf_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace lumivex
