// Scripts run in a window's main frame. The runtime answers ExecuteScript with the script's value
// as JSON and says nothing of an exception, so the script runs inside a wrapper that gives back
// either true or the exception's text; anything else (null: it never ran) is a failure. Each run is
// kept with its document and answered exactly once: by the runtime, or with an error when its
// document or its window goes first.
#include <fmt/format.h>

#include "json/json_doc.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/webview2_core.hpp"

namespace lumivex {

void WebView2Core::evaluate(WvWindow& w, const std::string& script,
                            std::function<void(Result<std::string>)> done) {
    auto evaluation = w.evaluations.add(std::move(done));
    auto answered = handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [this, evaluation](HRESULT hr, LPCWSTR result) -> HRESULT {
            std::string json = result != nullptr ? platform::from_wide(result) : std::string("null");
            ui.post([evaluation, hr, json = std::move(json)] {
                if (FAILED(hr)) {
                    return evaluation->finish(
                        err(fmt::format("the script failed (0x{:08x})", static_cast<unsigned>(hr))));
                }
                const Json value = Json::parse(json, nullptr, false);
                if (value.is_boolean() && value.get<bool>()) return evaluation->finish(std::string("null"));
                if (value.is_string()) return evaluation->finish(err(value.get<std::string>()));
                evaluation->finish(err("the script failed"));
            });
            return S_OK;
        });
    const std::string wrapped = "(() => { try {\n" + script +
                                "\n} catch (e) { return String(e && e.message || e); } return true; })()";
    const HRESULT hr = w.view->ExecuteScript(platform::to_wide(wrapped).c_str(), answered.get());
    if (FAILED(hr))
        evaluation->finish(err(fmt::format("the script failed (0x{:08x})", static_cast<unsigned>(hr))));
}

Status WebView2Core::eval_from_task(std::string_view label, std::string_view script) {
    const Result<bool> r = ui.call_later<bool>(
        [this, label = std::string(label), script = std::string(script)](UiThread::Answer<bool> done) {
            with_view(label, [this, script, done](Result<WvWindow*> w) {
                if (!w) return (void)done(err(w.error()));
                evaluate(**w, script, [done](Result<std::string> r) {
                    if (!r) return (void)done(err(r.error()));
                    (void)done(true);
                });
            });
        });
    if (!r) return err(r.error());
    return {};
}

}  // namespace lumivex
