// The one entry point from the pages to the native side, whichever shell carries their calls: a
// request is read in one shape, refused when its caller may not make it, and found by its exact
// name (among the table's commands, then the shell's own); a command reads its arguments by key,
// runs at once (synchronous) or as a task on the runtime (asynchronous), and answers exactly once
// with a JSON value or one error text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"
#include "runtime/ordered_work.hpp"
#include "shell_api/window_role.hpp"
#include "util/result.hpp"

namespace lumivex {

struct AppState;

// The answer of one call: the result as JSON text, or the error text.
struct CommandAnswer {
    bool ok = false;
    std::string value;  // JSON text when ok, else the plain error text

    static CommandAnswer success(std::string json) { return {true, std::move(json)}; }
    static CommandAnswer failure(std::string text) { return {false, std::move(text)}; }
};

// The refusal text when that caller may not call that command; none when it may: the program's own
// main page may call every command, a product-scan page on the live site only report_product, and
// any other page nothing.
std::optional<std::string> refused_call(const Caller& caller, std::string_view name);

using CommandAnswerFn = std::function<void(CommandAnswer)>;

struct CommandCall {
    std::string name;
    // The named arguments; null when the call carried raw bytes instead of JSON.
    std::shared_ptr<const JsonDoc> args;
    Caller caller;
    CommandAnswerFn answer;
};

// A failure to read an argument, already in its frame.
struct ArgsError {
    std::string text;
};

// The arguments of one call, read by key. Every reader throws ArgsError with the framed text
// "invalid args `key` for command `name`: reason".
class Args {
public:
    // `caller` is who called, for the few commands whose answer depends on who asks.
    Args(std::string_view command, std::shared_ptr<const JsonDoc> doc, Caller caller = {});

    std::string text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::uint64_t whole(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<std::uint64_t> optional_whole(std::string_view key) const;

    // A record read by its own reader, which sees duplicate keys inside it.
    template <class R>
    R record(std::string_view key, Result<R> (*reader)(const JsonRef&)) const {
        auto read = reader(required(key));
        if (!read) throw fail(key, read.error());
        return std::move(*read);
    }

    const std::string& command() const { return command_; }
    const Caller& caller() const { return caller_; }

private:
    JsonRef required(std::string_view key) const;
    const Json* find(std::string_view key) const;
    ArgsError fail(std::string_view key, std::string_view reason) const;

    std::string command_;
    std::shared_ptr<const JsonDoc> doc_;
    Caller caller_;
};

using CommandHandler = std::function<Result<std::string>(const std::shared_ptr<AppState>&, const Args&)>;

// Sync: short work, answered on the calling thread before invoke returns, unless it has to wait
// for a write (below). Async: a task of its own on the runtime. Ordered: the commands that write
// the program's files, on the runtime, answered after their write.
enum class CommandMode { Sync, Async, Ordered };

// The state kept in the program's files, as the commands touch it. Each call takes effect in its
// place among the calls before it: it waits for the earlier ones that change what it reads or
// changes, and for those that read what it changes (off the calling thread: a synchronous command
// that has to wait is answered later). A synchronous or ordered command holds up what depends on
// it until its body has run; an asynchronous one begins after the writes before it and then runs
// alongside the calls after it, as it may wait on the network for long.
namespace stored {
inline constexpr unsigned kSettings = 1u << 0;  // config.json and the settings in memory
inline constexpr unsigned kMonitors = 1u << 1;  // monitors.json and the monitor list
inline constexpr unsigned kProducts = 1u << 2;  // the presented products and their agent.log lines
}  // namespace stored

constexpr Touches reads(unsigned what) { return Touches{what, 0}; }
constexpr Touches writes(unsigned what) { return Touches{0, what}; }
inline constexpr Touches kTouchesNothing{};

// Commands a shell answers itself beside the table's, under the same rule of who may call (a
// desktop shell's event listeners and dialogs, "plugin:…").
class ShellCommands {
public:
    virtual ~ShellCommands() = default;
    // Answers the call (maybe later) and returns true when the name is one of the shell's; returns
    // false, answering nothing, otherwise. Reading an argument may throw ArgsError.
    virtual bool call(const Args& args, const CommandAnswerFn& answer) = 0;
};

class CommandTable {
public:
    explicit CommandTable(std::shared_ptr<AppState> state);

    void add(std::string name, CommandMode mode, Touches touches, CommandHandler handler);

    // Reads a request as every shell takes it, from a page or an input line, once the shell has
    // taken out what it matches the answer by: {"cmd": name, "args": {...}}, or "bytes" in place of
    // "args" for a call whose payload is raw bytes. Gives the call (its caller and answer left for
    // the shell to fill in), or the failure text of a request of another shape.
    static Result<CommandCall> read_request(JsonDoc& request);

    // Handles one call and answers it exactly once: with the refusal when its caller may not make
    // it, else by the table's command of that exact name, else by the shell's own, else with
    // "Command {} not found".
    void invoke(CommandCall call, ShellCommands* shell = nullptr) const;
    // As invoke, also before the program has built its table (`table` null): then only the shell's
    // own commands are found.
    static void dispatch(const CommandTable* table, CommandCall call, ShellCommands* shell);

    const std::shared_ptr<AppState>& state() const { return state_; }

private:
    struct Entry {
        std::string name;
        CommandMode mode;
        Touches touches;
        CommandHandler handler;
    };
    const Entry* lookup(std::string_view name) const;
    void run(const Entry& entry, CommandCall call) const;

    std::shared_ptr<AppState> state_;
    std::vector<Entry> entries_;          // sorted by name
    std::unique_ptr<OrderedWork> order_;  // the calls under way that later ones may depend on
};

// "invalid request: {}": the failure of a request that could not be read.
std::string invalid_request_text(std::string_view why);

// Runs a handler on the call's arguments. It always answers: a failure to read an argument and
// any exception the handler throws become its failure answer.
CommandAnswer run_handler(const CommandHandler& handler, const std::shared_ptr<AppState>& state,
                          std::string_view command, std::shared_ptr<const JsonDoc> args,
                          const Caller& caller = {});

}  // namespace lumivex
