// The bridge on WebKit: calls from the pages by the script message channel, their answers, and
// events to the program's pages.
#include "json/json_writer.hpp"
#include "shell/desktop/page_calls.hpp"
#include "shell/gtk/gtk_shell_core.hpp"

namespace lumivex {

namespace {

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
        std::string envelope = answer_envelope(a);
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

}  // namespace

std::string GtkShellCore::origin_of(const WebWindow& w) const {
    return page_caller(w.label, w.app_page, w.committed_origin, kAppOrigin);
}

void GtkShellCore::on_message(WebWindow& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto page = std::make_shared<PageReply>(*this, reply);
    auto answer = [page](CommandAnswer a) { page->answer(a); };
    if (!jsc_value_is_string(message)) {
        answer(CommandAnswer::failure("invalid request: expected a JSON text"));
        return;
    }
    gchar* text = jsc_value_to_string(message);
    auto doc = parse_json_doc(text);
    g_free(text);
    if (!doc) {
        answer(CommandAnswer::failure("invalid request: expected an object with a text \"cmd\""));
        return;
    }
    const PageCallContext context{&w.listeners, &next_event_id, dialogs.get(),
                                  hooks.commands ? hooks.commands() : nullptr};
    dispatch_page_call(*doc, origin_of(w), context, answer);
}

void GtkShellCore::deliver(std::string_view event, std::string_view payload_json) {
    for (auto& [label, w] : windows) {
        if (w->listeners.empty() || origin_of(*w) != kMainOrigin) continue;
        const std::string targets = event_targets(w->listeners, event);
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
