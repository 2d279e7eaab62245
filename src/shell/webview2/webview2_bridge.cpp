// The bridge on WebView2: calls from the pages as web messages, their answers and the events to
// the program's pages as messages back. A message {"n": N, "cmd": .., "args": ..} is answered with
// {"n": N, "ok": value} or {"n": N, "err": text}, sent only to the document that asked.
#include <fmt/format.h>

#include "http/http_client.hpp"
#include "json/json_writer.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/webview2_core.hpp"

namespace lumivex {

namespace {

void post_json(WvWindow& w, const std::string& json) {
    if (w.view) w.view->PostWebMessageAsJson(platform::to_wide(json).c_str());
}

}  // namespace

std::string WebView2Core::origin_of(const WvWindow& w) const {
    return page_caller(w.label, w.spec.app_page, w.committed_origin, kAppOrigin);
}

void WebView2Core::on_message(WvWindow& w, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR text = nullptr;
    args->get_Source(&source);
    const std::string from = take_text(source);
    // Anything but a text (an object posted as such) is no call of the bridge's.
    if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return;
    std::string body = take_text(text);
    // The message names the document that sent it; a message of a page other than the one whose
    // content was committed (or before any was) speaks for nobody.
    std::string caller = url_origin(from) == w.committed_origin ? origin_of(w) : std::string(kForeignOrigin);
    // Out of the runtime's handler: a command may open a dialog or change windows.
    ui.post(
        [this, label = w.label, document = w.document, caller = std::move(caller), body = std::move(body)] {
            WvWindow* w = find(label);
            if (w == nullptr || w->document != document) return;
            auto doc = parse_json_doc(body);
            if (!doc || !doc->value.is_object()) return;
            const auto n = doc->value.find("n");
            if (n == doc->value.end() || !n->is_number_unsigned()) return;
            const std::string id = dump_json(*n);
            auto answered = std::make_shared<bool>(false);
            auto answer = [this, label, document, id, answered](CommandAnswer a) {
                std::string envelope = answer_envelope(a);
                envelope.insert(1, "\"n\":" + id + ",");
                auto send = [this, label, document, answered, envelope = std::move(envelope)] {
                    WvWindow* w = find(label);
                    if (*answered || w == nullptr || w->document != document) return;
                    *answered = true;
                    post_json(*w, envelope);
                };
                if (ui.is_current()) {
                    send();
                } else {
                    ui.post(std::move(send));
                }
            };
            const PageCallContext context{&w->listeners, &next_event_id, dialogs.get(),
                                          hooks.commands ? hooks.commands() : nullptr};
            dispatch_page_call(*doc, caller, context, answer);
        });
}

void WebView2Core::deliver(std::string_view event, std::string_view payload_json) {
    for (auto& [label, w] : windows) {
        if (w->listeners.empty() || origin_of(*w) != kMainOrigin) continue;
        const std::string targets = event_targets(w->listeners, event);
        if (targets.empty()) continue;
        std::string message = "{\"event\":";
        append_json_string(message, event);
        message += ",\"listeners\":[" + targets + "],\"payload\":";
        message += payload_json;
        message += '}';
        post_json(*w, message);
    }
}

}  // namespace lumivex
