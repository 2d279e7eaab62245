// The bridge on WebKit: calls from the pages by the script message channel, and the messages back
// (answers, events), which a script evaluated in the page hands to it as a "lumivex-message" event.
// Nothing goes back as a script value of ours: a reply value would have to be made in a script
// context of the shell's own, and WebKit serializes it in its context, which enters the value's
// string into that context's table of atoms while ours still owns it; once ours frees it, the
// table points at freed memory.
#include "json/json_writer.hpp"
#include "shell/gtk/gtk_shell_core.hpp"

namespace lumivex {

Caller GtkShellCore::caller_of(const WebWindow& w) const {
    return page_caller(w.role, w.label, w.committed_origin, origins);
}

void GtkShellCore::on_message(WebWindow& w, WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Anything but a text (an object posted as such) is no call of the bridge's.
    if (value == nullptr || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    const PageCallContext context{&w.listeners, &next_event_id, dialogs.get(),
                                  hooks.commands ? hooks.commands() : nullptr};
    take_page_call(message, caller_of(w), context, ui, reply_to_document(this, w));
}

void GtkShellCore::put_message(WebWindow& w, const std::string& message) {
    std::string script = "document.dispatchEvent(new CustomEvent('lumivex-message',{detail:";
    append_json_string(script, message);
    script += "}));";
    // Not waited for: a busy page never holds up the sender.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkShellCore::deliver(std::string_view event, std::string_view payload_json) {
    deliver_event(this, event, payload_json);
}

}  // namespace lumivex
