// The lines of the program's standard input, read so that another thread can end the reading at
// any moment, also while nothing arrives (the program is asked to end while its input is idle).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace lumivex::platform {

class InputLines {
public:
    // Fails with the system's text when the reader cannot be set up.
    static Result<std::unique_ptr<InputLines>> open();
    ~InputLines();
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // The next line without its line feed (a last line without one counts); none at the end of
    // the input, on a read error, or once the reading was ended.
    std::optional<std::string> next();

    // Ends the reading: the waiting call of next() and every later one return none. May be
    // called from any thread.
    void end();

private:
    struct Impl;
    explicit InputLines(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumivex::platform
