// A shell without windows that speaks JSON lines on standard input and output, for tests and
// debugging. In: {"id":N,"cmd":"name","args":{...}} (or "bytes" in place of "args" for a call
// with a raw payload). Out: {"id":N,"ok":value}, {"id":N,"err":"text"} and
// {"event":"name","payload":value}, one per line, flushed.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "commands/command_table.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

class HeadlessShell : public Shell {
public:
    explicit HeadlessShell(std::FILE* out) : out_(out) {}

    bool emit(std::string_view event, std::string_view payload_json) override;

    // Writes the answer of the call whose id (JSON text) is given.
    void answer(std::string_view id_json, const CommandAnswer& answer);

    // Reads one request line and hands it to the table; answers malformed and blank lines itself
    // (with id null), and answers with id null a call whose id is neither a number nor a text.
    void handle_line(std::string_view line, const CommandTable& table);

private:
    void write_line(const std::string& line);

    std::FILE* out_;
    std::mutex mu_;
};

}  // namespace lumivex
