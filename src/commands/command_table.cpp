#include "commands/command_table.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commands/command_texts.hpp"
#include "json/record_reader.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace lumivex {

Args::Args(std::string_view command, std::shared_ptr<const JsonDoc> doc, std::string_view caller)
    : command_(command), doc_(std::move(doc)), caller_(caller) {}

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
                          std::string_view caller) {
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

std::optional<std::string_view> scan_window_room(std::string_view label) {
    if (!label.starts_with(kScanWindowPrefix)) return std::nullopt;
    const std::string_view rest = label.substr(kScanWindowPrefix.size());
    const std::string_view room = rest.substr(0, rest.find('_'));
    if (room.empty()) return std::nullopt;
    return room;
}

std::optional<std::string> refused_call(std::string_view origin, std::string_view name) {
    if (origin == kMainOrigin) return std::nullopt;
    if (scan_window_room(origin) && name == "report_product") {
        return std::nullopt;
    }
    return fmt::format("Command {} is not allowed from this page", name);
}

std::shared_ptr<const JsonDoc> call_arguments(JsonDoc& request) {
    auto args = request.take_member("args");
    return std::make_shared<JsonDoc>(args ? std::move(*args) : JsonDoc{Json::object(), {}});
}

bool CommandTable::invoke(CommandCall call) const {
    if (auto refusal = refused_call(call.origin, call.name)) {
        call.answer(CommandAnswer::failure(std::move(*refusal)));
        return true;
    }
    const Entry* entry = lookup(call.name);
    if (entry == nullptr) return false;
    // A synchronous command that depends on nothing under way runs here, done before the next
    // call comes.
    if (entry->mode == CommandMode::Sync && entry->touches.writes == 0 && order_->clear(entry->touches)) {
        call.answer(run_handler(entry->handler, state_, call.name, std::move(call.args), call.origin));
        return true;
    }
    // The answer callback stays here too, so that a call no task could be started for is still
    // answered.
    auto answer = std::make_shared<std::function<void(CommandAnswer)>>(std::move(call.answer));
    // An asynchronous command may run for long (a room on the network): the calls after it go
    // once it begins. The others hold up what depends on them until their body has run.
    const bool lets_go_at_once = entry->mode == CommandMode::Async;
    order_->post(
        entry->touches,
        [state = state_, handler = entry->handler, name = call.name, args = std::move(call.args),
         origin = call.origin, answer, lets_go_at_once](const OrderedWork::Done& done) mutable {
            if (lets_go_at_once) done();
            CommandAnswer a = run_handler(handler, state, name, std::move(args), origin);
            done();
            (*answer)(std::move(a));
        },
        [answer](std::string error) { (*answer)(CommandAnswer::failure(std::move(error))); });
    return true;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace lumivex
