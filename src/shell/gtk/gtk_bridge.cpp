// The bridge: calls from the pages to the command table and to the shell's own "plugin:"
// commands (events, dialogs), their answers, and events to the program's pages.
#include <fmt/format.h>

#include "douyin/site.hpp"
#include "json/json_writer.hpp"
#include "shell/gtk/gtk_shell_core.hpp"
#include "shell/desktop/shell_texts.hpp"

namespace lumivex {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// One page call waiting for its answer. The answer may come from any thread; the page hears it
// on the UI thread, as one JSON text {"ok": value} or {"err": "text"} that the bridge script
// unpacks. It travels as the reply's error text, a plain string to WebKit: a reply value would
// have to be made in the script context WebKit serializes it in, its own shared one, which it
// replaces when idle, so a late answer cannot reach it; and a value of any other context is
// serialized there all the same, which enters the value's string into that context's table of
// atoms while ours still owns it, and once ours frees it the table points at freed memory.
class PageReply : public std::enable_shared_from_this<PageReply> {
public:
    PageReply(GtkShellCore& core, WebKitScriptMessageReply* reply)
        : core_(core), reply_(webkit_script_message_reply_ref(reply)) {}

    ~PageReply() {
        if (reply_ == nullptr) return;
        // Never answered: the page's promise fails rather than waits for ever.
        auto* reply = reply_;
        core_.ui.post([reply] {
            webkit_script_message_reply_return_error_message(reply, "no answer");
            webkit_script_message_reply_unref(reply);
        });
    }

    void answer(const CommandAnswer& a) {
        std::string envelope;
        if (a.ok) {
            envelope = "{\"ok\":" + a.value + "}";
        } else {
            envelope = "{\"err\":";
            append_json_string(envelope, a.value);
            envelope += '}';
        }
        if (core_.ui.is_current()) {
            send(envelope);
        } else {
            core_.ui.post(
                [self = shared_from_this(), envelope = std::move(envelope)] { self->send(envelope); });
        }
    }

private:
    void send(const std::string& envelope) {
        if (reply_ == nullptr) return;
        webkit_script_message_reply_return_error_message(reply_, envelope.c_str());
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
    }

    GtkShellCore& core_;
    WebKitScriptMessageReply* reply_;
};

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

}  // namespace

std::string GtkShellCore::origin_of(const WebWindow& w) const {
    if (w.label == kMainWindowLabel && w.app_page && w.committed_origin == kAppOrigin)
        return std::string(kMainOrigin);
    // A scan window speaks only while it shows the live site itself, not a page it was led to.
    if (scan_window_room(w.label) && !w.app_page && !w.committed_origin.empty() &&
        w.committed_origin == origin_of_uri(live_site().root.c_str()))
        return w.label;
    return std::string(kForeignOrigin);
}

void GtkShellCore::on_message(WebWindow& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto page = std::make_shared<PageReply>(*this, reply);
    Answer answer = [page](CommandAnswer a) { page->answer(a); };
    // This runs inside a GLib signal: nothing may be thrown through it. A call that failed that
    // way is still answered (a second answer is dropped).
    try {
        dispatch(w, message, answer);
    } catch (const std::exception& e) {
        answer(CommandAnswer::failure(fmt::format(fmt::runtime(texts::kBridgeFailed), e.what())));
    } catch (...) {
        answer(CommandAnswer::failure(fmt::format(fmt::runtime(texts::kBridgeFailed), "unknown exception")));
    }
}

void GtkShellCore::dispatch(WebWindow& w, JSCValue* message,
                            const std::function<void(CommandAnswer)>& answer) {
    if (!jsc_value_is_string(message)) {
        answer(CommandAnswer::failure("invalid request: expected a JSON text"));
        return;
    }
    gchar* text = jsc_value_to_string(message);
    auto doc = parse_json_doc(text);
    g_free(text);
    if (!doc || !doc->value.is_object() || !doc->value.contains("cmd") || !doc->value["cmd"].is_string()) {
        answer(CommandAnswer::failure("invalid request: expected an object with a text \"cmd\""));
        return;
    }
    CommandCall call;
    call.name = doc->value["cmd"].get<std::string>();
    call.args = call_arguments(*doc);
    call.origin = origin_of(w);  // from the window and its page's real address, never from the message
    call.answer = answer;
    if (auto refusal = refused_call(call.origin, call.name)) {
        answer(CommandAnswer::failure(std::move(*refusal)));
        return;
    }

    if (!std::string_view(call.name).starts_with(kPluginPrefix)) {
        const std::shared_ptr<const CommandTable> table = hooks.commands ? hooks.commands() : nullptr;
        const std::string name = call.name;
        if (table == nullptr || !table->invoke(std::move(call)))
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
        const std::uint64_t id = next_event_id++;
        w.listeners.push_back({std::move(event), id, handler});
        answer(CommandAnswer::success(std::to_string(id)));
    } else if (call.name == "plugin:event|unlisten") {
        std::uint64_t id = 0;
        if (!read_args(answer, [&] { id = args.whole("eventId"); })) return;
        std::erase_if(w.listeners, [id](const WebWindow::Listener& l) { return l.id == id; });
        answer(CommandAnswer::success("null"));
    } else if (call.name == "plugin:dialog|message") {
        MessageDialogOptions options;
        if (read_args(answer, [&] { options = read_message_options(args); })) {
            dialogs->message(options, dialog_answer(answer));
        }
    } else if (call.name == "plugin:dialog|open" || call.name == "plugin:dialog|save") {
        FileDialogOptions options;
        if (!read_args(answer, [&] { options = read_file_options(args); })) return;
        if (call.name == "plugin:dialog|open") {
            dialogs->open(options, dialog_answer(answer));
        } else {
            dialogs->save(options, dialog_answer(answer));
        }
    } else {
        answer(CommandAnswer::failure(not_found_text(call.name)));
    }
}

void GtkShellCore::deliver(std::string_view event, std::string_view payload_json) {
    for (auto& [label, w] : windows) {
        if (w->listeners.empty() || origin_of(*w) != kMainOrigin) continue;
        std::string targets;
        for (const WebWindow::Listener& l : w->listeners) {
            if (l.event != event) continue;
            targets += fmt::format("{}[{},{}]", targets.empty() ? "" : ",", l.handler, l.id);
        }
        if (targets.empty()) continue;
        std::string script = "window.__LUMIVEX__&&window.__LUMIVEX__.__deliver(";
        append_json_string(script, event);
        script += ",[" + targets + "],";
        script += payload_json;
        script += ");";
        // Not waited for: a busy page never holds up the sender.
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace lumivex
