// The one entry point from the pages to the native side: a command is found by its exact name,
// reads its arguments by key, runs at once (synchronous) or as a task on the runtime
// (asynchronous), and answers exactly once with a JSON value or one error text.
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

// Who may call what. The shell names the caller from the window that sent the call and the address
// its page really shows, never from anything the page sends: the program's own main page
// (kMainOrigin) may call every command, a product-scan page on the live site (its window's label,
// "prod_" + web id) only report_product, and any other page (kForeignOrigin) nothing.
inline constexpr std::string_view kMainOrigin = "main";
inline constexpr std::string_view kForeignOrigin = "";
inline constexpr std::string_view kScanWindowPrefix = "prod_";

// The room a product-scan window's label names: "prod_<web id>", or "prod_<web id>_<n>" for the
// n-th scan window of the process; none for any other label.
std::optional<std::string_view> scan_window_room(std::string_view label);

// The refusal text when that caller may not call that command; none when it may.
std::optional<std::string> refused_call(std::string_view origin, std::string_view name);

struct CommandCall {
    std::string name;
    // The named arguments; null when the call carried raw bytes instead of JSON.
    std::shared_ptr<const JsonDoc> args;
    // Who called (see refused_call).
    std::string origin;
    std::function<void(CommandAnswer)> answer;
};

// The "args" member of a request {"cmd":..,"args":{..}} as a document of its own (an empty
// object when missing), keeping what the parser noted about duplicated keys inside it.
std::shared_ptr<const JsonDoc> call_arguments(JsonDoc& request);

// A failure to read an argument, already in its frame.
struct ArgsError {
    std::string text;
};

// The arguments of one call, read by key. Every reader throws ArgsError with the framed text
// "invalid args `key` for command `name`: reason".
class Args {
public:
    // `caller` is the call's origin (see refused_call), for the few commands whose answer depends
    // on who asks.
    Args(std::string_view command, std::shared_ptr<const JsonDoc> doc, std::string_view caller = {});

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
    const std::string& caller() const { return caller_; }

private:
    JsonRef required(std::string_view key) const;
    const Json* find(std::string_view key) const;
    ArgsError fail(std::string_view key, std::string_view reason) const;

    std::string command_;
    std::shared_ptr<const JsonDoc> doc_;
    std::string caller_;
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

class CommandTable {
public:
    explicit CommandTable(std::shared_ptr<AppState> state);

    void add(std::string name, CommandMode mode, Touches touches, CommandHandler handler);

    // Handles one call. A call its origin may not make is answered with the refusal. Returns
    // false, without answering, when no command has that exact name; the shell then answers with
    // not_found_text.
    bool invoke(CommandCall call) const;

    const std::shared_ptr<AppState>& state() const { return state_; }

private:
    struct Entry {
        std::string name;
        CommandMode mode;
        Touches touches;
        CommandHandler handler;
    };
    const Entry* lookup(std::string_view name) const;

    std::shared_ptr<AppState> state_;
    std::vector<Entry> entries_;          // sorted by name
    std::unique_ptr<OrderedWork> order_;  // the calls under way that later ones may depend on
};

// "Command {} not found", the name as received.
std::string not_found_text(std::string_view name);

// Runs a handler on the call's arguments. It always answers: a failure to read an argument and
// any exception the handler throws become its failure answer.
CommandAnswer run_handler(const CommandHandler& handler, const std::shared_ptr<AppState>& state,
                          std::string_view command, std::shared_ptr<const JsonDoc> args,
                          std::string_view caller = {});

}  // namespace lumivex
