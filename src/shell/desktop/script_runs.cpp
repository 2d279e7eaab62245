/*
 * Keeps script-run callbacks so each fires at most once. add prunes finished runs, and end fails
 * every run still held with one error.
 */
#include "shell/desktop/script_runs.hpp"

namespace lumivex {

void ScriptRuns::Run::finish(Result<std::string> r) {
    if (!done) return;
    // The callback is moved out and emptied before it is called, so a second finish does nothing,
    // even one reached from inside the callback.
    auto d = std::move(done);
    done = nullptr;
    d(std::move(r));
}

std::shared_ptr<ScriptRuns::Run> ScriptRuns::add(std::function<void(Result<std::string>)> done) {
    std::erase_if(runs_, [](const auto& r) { return !r->done; });
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    runs_.push_back(run);
    return run;
}

void ScriptRuns::end(std::string_view why) {
    auto ended = std::move(runs_);
    runs_.clear();
    for (auto& r : ended) r->finish(err(std::string(why)));
}

}  // namespace lumivex
