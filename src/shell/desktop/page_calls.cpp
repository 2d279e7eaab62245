#include "shell/desktop/page_calls.hpp"

#include <fmt/format.h>

#include "douyin/site.hpp"
#include "http/http_client.hpp"
#include "json/json_writer.hpp"
#include "shell/desktop/shell_texts.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

using Answer = std::function<void(CommandAnswer)>;

// Runs a reader of the arguments that may throw the command frame's ArgsError.
template <class F>
bool read_args(const Answer& answer, F read) {
    try {
        read();
        return true;
    } catch (const ArgsError& e) {
        answer(CommandAnswer::failure(e.text));
        return false;
    }
}

DialogAnswer dialog_answer(Answer answer) {
    return [answer = std::move(answer)](Json chosen) { answer(CommandAnswer::success(dump_json(chosen))); };
}

void dispatch(JsonDoc& request, const std::string& caller, const PageCallContext& context,
              const Answer& answer) {
    if (!request.value.is_object() || !request.value.contains("cmd") || !request.value["cmd"].is_string()) {
        answer(CommandAnswer::failure("invalid request: expected an object with a text \"cmd\""));
        return;
    }
    CommandCall call;
    call.name = request.value["cmd"].get<std::string>();
    call.args = call_arguments(request);
    call.origin = caller;  // from the window and its page's real address, never from the message
    call.answer = answer;
    if (auto refusal = refused_call(call.origin, call.name)) {
        answer(CommandAnswer::failure(std::move(*refusal)));
        return;
    }

    if (!std::string_view(call.name).starts_with(kPluginPrefix)) {
        const std::string name = call.name;
        if (context.commands == nullptr || !context.commands->invoke(std::move(call)))
            answer(CommandAnswer::failure(not_found_text(name)));
        return;
    }

    const Args args(call.name, call.args);
    if (call.name == "plugin:event|listen") {
        std::string event;
        std::uint64_t handler = 0;
        if (!read_args(answer, [&] {
                event = args.text("event");
                handler = args.whole("handler");
            })) {
            return;
        }
        const std::uint64_t id = (*context.next_event_id)++;
        context.listeners->push_back({std::move(event), id, handler});
        answer(CommandAnswer::success(std::to_string(id)));
    } else if (call.name == "plugin:event|unlisten") {
        std::uint64_t id = 0;
        if (!read_args(answer, [&] { id = args.whole("eventId"); })) return;
        std::erase_if(*context.listeners, [id](const PageListener& l) { return l.id == id; });
        answer(CommandAnswer::success("null"));
    } else if (call.name == "plugin:dialog|message") {
        MessageDialogOptions options;
        if (read_args(answer, [&] { options = read_message_options(args); })) {
            context.dialogs->message(options, dialog_answer(answer));
        }
    } else if (call.name == "plugin:dialog|open" || call.name == "plugin:dialog|save") {
        FileDialogOptions options;
        if (!read_args(answer, [&] { options = read_file_options(args); })) return;
        if (call.name == "plugin:dialog|open") {
            context.dialogs->open(options, dialog_answer(answer));
        } else {
            context.dialogs->save(options, dialog_answer(answer));
        }
    } else {
        answer(CommandAnswer::failure(not_found_text(call.name)));
    }
}

}  // namespace

std::string page_caller(std::string_view label, bool app_page, std::string_view page_origin,
                        std::string_view app_origin) {
    if (label == kMainWindowLabel && app_page && page_origin == app_origin) return std::string(kMainOrigin);
    if (scan_window_room(label) && !app_page && !page_origin.empty() &&
        page_origin == url_origin(live_site().root))
        return std::string(label);
    return std::string(kForeignOrigin);
}

void dispatch_page_call(JsonDoc& request, const std::string& caller, const PageCallContext& context,
                        const std::function<void(CommandAnswer)>& answer) {
    // Called from the backend's event handlers: nothing may be thrown through them. A call that
    // failed that way is still answered (a second answer is dropped by the backend).
    try {
        dispatch(request, caller, context, answer);
    } catch (const std::exception& e) {
        answer(CommandAnswer::failure(fmt::format(fmt::runtime(texts::kBridgeFailed), e.what())));
    } catch (...) {
        answer(CommandAnswer::failure(fmt::format(fmt::runtime(texts::kBridgeFailed), "unknown exception")));
    }
}

std::string answer_envelope(const CommandAnswer& a) {
    std::string envelope;
    if (a.ok) {
        envelope = "{\"ok\":" + a.value + "}";
    } else {
        envelope = "{\"err\":";
        append_json_string(envelope, a.value);
        envelope += '}';
    }
    return envelope;
}

std::string event_targets(const std::vector<PageListener>& listeners, std::string_view event) {
    std::string targets;
    for (const PageListener& l : listeners) {
        if (l.event != event) continue;
        targets += fmt::format("{}[{},{}]", targets.empty() ? "" : ",", l.handler, l.id);
    }
    return targets;
}

}  // namespace lumivex
