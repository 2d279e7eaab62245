#include "commands/command_table.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commands/command_texts.hpp"
#include "json/record_reader.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

Args::Args(std::string_view command, std::shared_ptr<const JsonDoc> doc, Caller caller)
    : command_(command), doc_(std::move(doc)), caller_(std::move(caller)) {}

ArgsError Args::fail(std::string_view key, std::string_view reason) const {
    return ArgsError{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

const Json* Args::find(std::string_view key) const {
    if (!doc_) {
        throw fail(key,
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               command_, key));
    }
    if (!doc_->value.is_object()) return nullptr;
    const auto it = doc_->value.find(std::string(key));
    return it == doc_->value.end() ? nullptr : &*it;
}

JsonRef Args::required(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) throw fail(key, fmt::format("command {} missing required key {}", command_, key));
    return JsonRef{*v, doc_.get(), pointer_component(key)};
}

std::string Args::text(std::string_view key) const {
    std::string out;
    if (Status s = read_json_text(required(key).value, out); !s) throw fail(key, s.error());
    return out;
}

bool Args::boolean(std::string_view key) const {
    bool out = false;
    if (Status s = read_json_bool(required(key).value, out); !s) throw fail(key, s.error());
    return out;
}

std::uint64_t Args::whole(std::string_view key) const {
    std::uint64_t out = 0;
    if (Status s = read_json_u64(required(key).value, out); !s) throw fail(key, s.error());
    return out;
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    std::string out;
    if (Status s = read_json_text(*v, out); !s) throw fail(key, s.error());
    return out;
}

std::optional<std::uint64_t> Args::optional_whole(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    std::uint64_t out = 0;
    if (Status s = read_json_u64(*v, out); !s) throw fail(key, s.error());
    return out;
}

CommandTable::CommandTable(std::shared_ptr<AppState> state)
    : state_(std::move(state)), order_(std::make_unique<OrderedWork>(state_->runtime)) {}

void CommandTable::add(std::string name, CommandMode mode, Touches touches, CommandHandler handler) {
    const auto pos = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const Entry& e, const std::string& n) { return e.name < n; });
    entries_.insert(pos, Entry{std::move(name), mode, touches, std::move(handler)});
}

const CommandTable::Entry* CommandTable::lookup(std::string_view name) const {
    const auto pos = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const Entry& e, std::string_view n) { return e.name < n; });
    if (pos == entries_.end() || pos->name != name) return nullptr;
    return &*pos;
}

CommandAnswer run_handler(const CommandHandler& handler, const std::shared_ptr<AppState>& state,
                          std::string_view command, std::shared_ptr<const JsonDoc> args,
                          const Caller& caller) {
    // Whatever the handler throws becomes its answer: a call left unanswered would leave the
    // page's promise pending for ever, and an exception must not reach the shell's event loop.
    const auto failed = [&](std::string_view why) {
        return CommandAnswer::failure(fmt::format(fmt::runtime(texts::kCommandFailed), command, why));
    };
    try {
        const Args read(command, std::move(args), caller);
        Result<std::string> r = handler(state, read);
        if (!r) return CommandAnswer::failure(r.error());
        return CommandAnswer::success(std::move(*r));
    } catch (const ArgsError& e) {
        return CommandAnswer::failure(e.text);
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unknown exception");
    }
}

std::optional<std::string> refused_call(const Caller& caller, std::string_view name) {
    if (caller.is_main_page()) return std::nullopt;
    if (caller.scan_room() && name == "report_product") return std::nullopt;
    return fmt::format("Command {} is not allowed from this page", name);
}

std::string invalid_request_text(std::string_view why) { return fmt::format("invalid request: {}", why); }

namespace {

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// The arguments of a request: "args" as a document of its own (an empty object when missing),
// keeping what the parser noted about duplicated keys inside it; null for a raw payload ("bytes").
std::shared_ptr<const JsonDoc> request_arguments(JsonDoc& request) {
    if (request.value.contains("bytes")) return nullptr;
    auto args = request.take_member("args");
    return std::make_shared<JsonDoc>(args ? std::move(*args) : JsonDoc{Json::object(), {}});
}

}  // namespace

Result<CommandCall> CommandTable::read_request(JsonDoc& request) {
    if (!request.value.is_object() || !request.value.contains("cmd") || !request.value["cmd"].is_string())
        return err(invalid_request_text("expected an object with a text \"cmd\""));
    CommandCall call;
    call.name = request.value["cmd"].get<std::string>();
    call.args = request_arguments(request);
    return call;
}

void CommandTable::invoke(CommandCall call, ShellCommands* shell) const {
    dispatch(this, std::move(call), shell);
}

void CommandTable::dispatch(const CommandTable* table, CommandCall call, ShellCommands* shell) {
    // Who may call is decided before any name is looked for, the shell's own included.
    if (auto refusal = refused_call(call.caller, call.name)) {
        call.answer(CommandAnswer::failure(std::move(*refusal)));
        return;
    }
    if (const Entry* entry = table != nullptr ? table->lookup(call.name) : nullptr) {
        table->run(*entry, std::move(call));
        return;
    }
    if (shell != nullptr) {
        try {
            if (shell->call(Args(call.name, call.args, call.caller), call.answer)) return;
        } catch (const ArgsError& e) {
            call.answer(CommandAnswer::failure(e.text));
            return;
        }
    }
    call.answer(CommandAnswer::failure(not_found_text(call.name)));
}

void CommandTable::run(const Entry& entry, CommandCall call) const {
    // A synchronous command that depends on nothing under way runs here, done before the next
    // call comes.
    if (entry.mode == CommandMode::Sync && entry.touches.writes == 0 && order_->clear(entry.touches)) {
        call.answer(run_handler(entry.handler, state_, call.name, std::move(call.args), call.caller));
        return;
    }
    // The answer callback stays here too, so that a call no task could be started for is still
    // answered.
    auto answer = std::make_shared<CommandAnswerFn>(std::move(call.answer));
    // An asynchronous command may run for long (a room on the network): the calls after it go
    // once it begins. The others hold up what depends on them until their body has run.
    const bool lets_go_at_once = entry.mode == CommandMode::Async;
    order_->post(
        entry.touches,
        [state = state_, handler = entry.handler, name = call.name, args = std::move(call.args),
         caller = std::move(call.caller), answer, lets_go_at_once](const OrderedWork::Done& done) mutable {
            if (lets_go_at_once) done();
            CommandAnswer a = run_handler(handler, state, name, std::move(args), caller);
            done();
            (*answer)(std::move(a));
        },
        [answer](std::string error) { (*answer)(CommandAnswer::failure(std::move(error))); });
}

}  // namespace lumivex
