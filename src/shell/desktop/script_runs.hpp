// The script runs in flight in the document a window shows: each is answered exactly once, by the
// web engine, or with an error when its document or its window goes first (an engine may then
// answer never, or after everything it refers to is gone).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace lumivex {

class ScriptRuns {
public:
    struct Run {
        std::function<void(Result<std::string>)> done;  // emptied once called
        void finish(Result<std::string> r);
    };

    std::shared_ptr<Run> add(std::function<void(Result<std::string>)> done);
    // Answers every run in flight with that error.
    void end(std::string_view why);

private:
    std::vector<std::shared_ptr<Run>> runs_;
};

}  // namespace lumivex
