// The bridge on WebView2: calls from the pages as web messages, and the messages back (answers,
// events) as web messages too.
#include "http/http_client.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/webview2_core.hpp"

namespace lumivex {

Caller WebView2Core::caller_of(const WvWindow& w) const {
    return page_caller(w.spec.role, w.label, w.committed_origin, origins);
}

void WebView2Core::on_message(WvWindow& w, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR text = nullptr;
    args->get_Source(&source);
    const std::string from = take_text(source);
    // Anything but a text (an object posted as such) is no call of the bridge's.
    if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return;
    std::string message = take_text(text);
    // The message names the document that sent it; a message of a page other than the one whose
    // content was committed (or before any was) speaks for nobody.
    Caller caller = url_origin(from) == w.committed_origin ? caller_of(w) : Caller::nobody(w.label);
    // Out of the runtime's handler: a command may open a dialog or change windows.
    ui.post([this, label = w.label, document = w.document, caller = std::move(caller),
             message = std::move(message)] {
        WvWindow* w = find(label);
        if (w == nullptr || w->document != document) return;
        const PageCallContext context{&w->listeners, &next_event_id, dialogs.get(),
                                      hooks.commands ? hooks.commands() : nullptr};
        take_page_call(message, caller, context, ui, reply_to_document(this, *w));
    });
}

void WebView2Core::put_message(WvWindow& w, const std::string& message) {
    if (w.view) w.view->PostWebMessageAsJson(platform::to_wide(message).c_str());
}

void WebView2Core::deliver(std::string_view event, std::string_view payload_json) {
    deliver_event(this, event, payload_json);
}

}  // namespace lumivex
