#include "lib/app.hpp"

#include "commands/all_commands.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"

namespace lumivex {

App::App(std::shared_ptr<Shell> shell, Runtime& runtime) : shell_(std::move(shell)), runtime_(runtime) {}

App::~App() = default;

std::shared_ptr<AppState> App::manage(std::shared_ptr<AppState> state) {
    {
        std::lock_guard lock(mu_);
        if (state_) return state_;
    }
    // Built outside the lock; a second caller that lost the race drops its table with its state.
    std::shared_ptr<const CommandTable> commands = build_command_table(state);
    std::lock_guard lock(mu_);
    if (state_) return state_;
    state_ = std::move(state);
    commands_ = std::move(commands);
    return state_;
}

std::shared_ptr<AppState> App::state() const {
    std::lock_guard lock(mu_);
    return state_;
}

std::shared_ptr<const CommandTable> App::commands() const {
    std::lock_guard lock(mu_);
    return commands_;
}

}  // namespace lumivex
