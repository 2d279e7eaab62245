// Scripts run in a window's main frame. WebKit answers an evaluation only while the document it
// ran in lives: once the page navigates away or the window closes, an evaluation still in flight
// may never be answered, or be answered after everything it refers to is gone. So each one is
// kept with its window and answered exactly once: by WebKit, or with an error when its document
// or its window goes first. Its value is read inside WebKit's callback, while its context lives.
#include <fmt/format.h>

#include "shell/gtk/gtk_shell_core.hpp"

namespace lumivex {

namespace {

struct Flight {
    std::shared_ptr<ScriptRuns::Run> evaluation;
};

std::string value_json(JSCValue* value) {
    if (value == nullptr || jsc_value_is_undefined(value)) return "null";
    gchar* json = jsc_value_to_json(value, 0);
    std::string text = json != nullptr ? json : "null";
    g_free(json);
    return text;
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data, bool async_function) {
    std::unique_ptr<Flight> flight(static_cast<Flight*>(data));
    GError* error = nullptr;
    JSCValue* value =
        async_function
            ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
            : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        const std::string text = error != nullptr ? error->message : "the script failed";
        if (error != nullptr) g_error_free(error);
        return flight->evaluation->finish(err(text));
    }
    std::string json = value_json(value);
    g_object_unref(value);
    flight->evaluation->finish(std::move(json));
}

}  // namespace

void GtkShellCore::evaluate(WebWindow& w, const std::string& script, bool async_function,
                            std::function<void(Result<std::string>)> done) {
    auto evaluation = w.evaluations.add(std::move(done));
    auto* flight = new Flight{evaluation};
    if (async_function) {
        webkit_web_view_call_async_javascript_function(
            w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
            [](GObject* s, GAsyncResult* r, gpointer d) { on_evaluated(s, r, d, true); }, flight);
    } else {
        webkit_web_view_evaluate_javascript(
            w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* s, GAsyncResult* r, gpointer d) { on_evaluated(s, r, d, false); }, flight);
    }
}

}  // namespace lumivex
