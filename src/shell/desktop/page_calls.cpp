/*
 * Carries a page's JSON calls to the command table and brings the answers back as numbered
 * messages. take_page_call parses the message and wraps its "n" in a shared PendingAnswer. It then
 * dispatches the request, with PageCommands serving the shell's own "plugin:" commands. The first
 * answer given is sent, and the release of the last copy of the callback answers "no answer".
 * page_caller picks the role a page speaks for, and event_message builds the messages for the
 * bridge script's listeners.
 */
#include "shell/desktop/page_calls.hpp"

#include <atomic>

#include <fmt/format.h>

#include "json/json_writer.hpp"
#include "shell/desktop/shell_texts.hpp"

namespace lumivex {

namespace {

// The chosen value is dumped as already-serialized JSON and sent as the success value, so a null
// from a dialog arrives as null.
DialogAnswer dialog_answer(CommandAnswerFn answer) {
    return [answer = std::move(answer)](Json chosen) { answer(CommandAnswer::success(dump_json(chosen))); };
}

// The desktop shell's own commands: the page's event listeners and the dialogs.
class PageCommands : public ShellCommands {
public:
    // Keeps the context by reference. It is built on the stack in take_page_call for a single
    // dispatch.
    explicit PageCommands(const PageCallContext& context) : context_(context) {}

    // Returns false for any other command name and leaves that call unanswered here; each name it
    // knows answers through `answer`, the dialogs possibly later.
    bool call(const Args& args, const CommandAnswerFn& answer) override {
        const std::string& name = args.command();
        if (name == "plugin:event|listen") {
            std::string event = args.text("event");
            const std::uint64_t handler = args.whole("handler");
            // The counter is shared by every window, so ids stay distinct across the shell. The
            // answer is the id as a bare JSON number, e.g. "7".
            const std::uint64_t id = (*context_.next_event_id)++;
            context_.listeners->push_back({std::move(event), id, handler});
            answer(CommandAnswer::success(std::to_string(id)));
        } else if (name == "plugin:event|unlisten") {
            const std::uint64_t id = args.whole("eventId");
            // Removes every listener with that id from this window; an unknown id removes nothing
            // and still answers null.
            std::erase_if(*context_.listeners, [id](const PageListener& l) { return l.id == id; });
            answer(CommandAnswer::success("null"));
        } else if (name == "plugin:dialog|message") {
            context_.dialogs->message(read_message_options(args), dialog_answer(answer));
        } else if (name == "plugin:dialog|open") {
            context_.dialogs->open(read_file_options(args), dialog_answer(answer));
        } else if (name == "plugin:dialog|save") {
            context_.dialogs->save(read_file_options(args), dialog_answer(answer));
        } else {
            return false;
        }
        return true;
    }

private:
    const PageCallContext& context_;
};

// The value is spliced in as JSON text, and the error is escaped as a string. For example, number
// 3 with failure "x" gives {"n":3,"err":"x"}.
std::string answer_message(std::string_view number, const CommandAnswer& a) {
    std::string message = fmt::format("{{\"n\":{},", number);
    if (a.ok) {
        message += "\"ok\":" + a.value;
    } else {
        message += "\"err\":";
        append_json_string(message, a.value);
    }
    message += '}';
    return message;
}

// One call's way back: answered once, on the UI thread; a call let go unanswered is answered so,
// rather than leave the page waiting for ever.
class PendingAnswer {
public:
    PendingAnswer(UiThread& ui, std::string number, std::function<void(const std::string&)> reply)
        : ui_(ui), number_(std::move(number)), reply_(std::move(reply)) {}
    // Runs when the last copy of the answer callback is released. After a real answer, answered_
    // makes this call do nothing.
    ~PendingAnswer() { answer(CommandAnswer::failure("no answer")); }

    void answer(const CommandAnswer& a) {
        // exchange lets exactly one answer through even across threads; every later one, the
        // destructor's included, stops here.
        if (answered_.exchange(true)) return;
        std::string message = answer_message(number_, a);
        // On the UI thread the reply goes out at once. Elsewhere a copy of reply_ is posted, so it
        // still runs after this object is gone.
        if (ui_.is_current()) return reply_(message);
        ui_.post([reply = reply_, message = std::move(message)] { reply(message); });
    }

private:
    UiThread& ui_;
    std::string number_;
    std::function<void(const std::string&)> reply_;
    std::atomic<bool> answered_{false};
};

}  // namespace

Caller page_caller(const WindowRole& role, std::string_view label, std::string_view page_origin,
                   const PageOrigins& origins) {
    // A document with no committed origin speaks for nobody, whatever the window's role.
    if (page_origin.empty()) return Caller::nobody(std::string(label));
    switch (role.kind) {
        case WindowRole::Kind::MainPage:
            if (page_origin == origins.app) return Caller{role, std::string(label)};
            break;
        case WindowRole::Kind::ProductScan:
            // A product-scan window counts only with a room and only while it shows the live
            // site's origin. A login window never speaks for its role.
            if (!role.room.empty() && page_origin == origins.site) return Caller{role, std::string(label)};
            break;
        case WindowRole::Kind::Login:
            break;
    }
    return Caller::nobody(std::string(label));
}

void take_page_call(std::string_view message, const Caller& caller, const PageCallContext& context,
                    UiThread& ui, std::function<void(const std::string&)> reply) {
    auto doc = parse_json_doc(message);
    // Without an object holding an unsigned whole "n" there is no number to answer to, so {"n":-1}
    // or {"n":1.5} get no answer.
    if (!doc || !doc->value.is_object()) return;
    const auto n = doc->value.find("n");
    if (n == doc->value.end() || !n->is_number_unsigned()) return;
    // Every copy of `answer` shares this one object, so the call is answered once, whether the
    // command answers now, later from another thread, or never.
    auto pending = std::make_shared<PendingAnswer>(ui, dump_json(*n), std::move(reply));
    const CommandAnswerFn answer = [pending](CommandAnswer a) { pending->answer(a); };
    // Called from the backend's event handlers: nothing may be thrown through them. A call that
    // failed that way is still answered (a second answer is dropped).
    try {
        auto call = CommandTable::read_request(*doc);
        if (!call) return answer(CommandAnswer::failure(call.error()));
        call->caller = caller;  // from the window and its page's real address, never from the message
        call->answer = answer;
        PageCommands own(context);
        // `own` lives only until dispatch returns. An answer given later reaches the page only
        // through `answer`'s shared PendingAnswer.
        CommandTable::dispatch(context.commands.get(), std::move(*call), &own);
    } catch (const std::exception& e) {
        // An exception becomes a failure answer carrying its text. If the command had already
        // answered, this one is dropped.
        answer(CommandAnswer::failure(fmt::format(fmt::runtime(texts::kBridgeFailed), e.what())));
    } catch (...) {
        answer(CommandAnswer::failure(fmt::format(fmt::runtime(texts::kBridgeFailed), "unknown exception")));
    }
}

std::string event_message(const std::vector<PageListener>& listeners, std::string_view event,
                          std::string_view payload_json) {
    std::string targets;
    for (const PageListener& l : listeners) {
        if (l.event != event) continue;
        // Each listener of the event adds [handler,id], separated by commas; two listeners give
        // [5,1],[9,2].
        targets += fmt::format("{}[{},{}]", targets.empty() ? "" : ",", l.handler, l.id);
    }
    // When nobody listens the result is empty, so no message is built.
    if (targets.empty()) return {};
    std::string message = "{\"event\":";
    append_json_string(message, event);
    message += ",\"listeners\":[" + targets + "],\"payload\":";
    message += payload_json;
    message += '}';
    return message;
}

}  // namespace lumivex
