// What start-up, the windows and the exit path of the desktop program share: the shell, the
// runtime, the registry holding the one AppState, and the flags that make start-up and exit happen
// once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace lumivex {

struct AppState;
class CommandTable;
class Runtime;
class Shell;

class App {
public:
    App(std::shared_ptr<Shell> shell, Runtime& runtime);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Shell& shell() { return *shell_; }
    const std::shared_ptr<Shell>& shell_ptr() const { return shell_; }
    Runtime& runtime() { return runtime_; }

    // Registers the state, with its command table, unless one is registered already; in that
    // case the registered one stays and `state` is dropped. Returns the registered one.
    std::shared_ptr<AppState> manage(std::shared_ptr<AppState> state);
    // The registered state, or null before setup.
    std::shared_ptr<AppState> state() const;
    // The command table of the registered state, or null before setup.
    std::shared_ptr<const CommandTable> commands() const;

    // Set by the first open_main_window, before it builds anything; never cleared.
    std::atomic<bool> main_window_opened{false};
    // Set when an exit has been held back; the next exit request goes ahead.
    std::atomic<bool> quitting{false};

private:
    std::shared_ptr<Shell> shell_;
    Runtime& runtime_;
    mutable std::mutex mu_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<const CommandTable> commands_;
};

}  // namespace lumivex
