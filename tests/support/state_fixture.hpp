// A test fixture with a private data folder, a fake shell, a runtime, and the state and command
// table built on demand (so a test can put files in place first).
#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/all_commands.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/paths.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

class StateFixture : public ::testing::Test {
protected:
    StateFixture();
    ~StateFixture() override;

    // The data folder the state uses (com.orvath.lumivex in the folder kDataHomeVar names).
    std::filesystem::path data_dir() const { return home_.path() / kBundleId; }

    AppState& state();
    const std::shared_ptr<AppState>& state_ptr();
    CommandTable& table();

    // Calls a command and waits for its answer (also for asynchronous ones), as the main page
    // would or as `caller`.
    CommandAnswer call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                       const Caller& caller = Caller::main_page());
    // Calls with arguments given as raw JSON text (to keep duplicate keys).
    CommandAnswer call_raw(const std::string& name, const std::string& args_json,
                           const Caller& caller = Caller::main_page());
    // The answer's value parsed, failing the test when the call failed.
    nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

    TempDir home_;
    ScopedEnv xdg_;
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    // The shell the state is built with: shell_ unless a test sets another before the state exists.
    std::shared_ptr<Shell> state_shell_;
    Runtime runtime_;

private:
    std::shared_ptr<AppState> state_;
    std::unique_ptr<CommandTable> table_;
};

}  // namespace lumivex::test
