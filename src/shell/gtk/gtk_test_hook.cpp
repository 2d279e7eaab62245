/*
 * Serves the test driver's requests against the GTK shell. Each JSON request is matched by the key
 * it holds and acts on the core's windows or on GTK's open message dialogs. Its result goes back
 * through answer with the request's id. Most branches answer before returning. The eval and
 * snapshot branches answer later, from a WebKit callback that carries the id, so handle_request
 * returns true while the answer is still pending. Windows are looked up in the core by label, and
 * two helpers read a window's geometry and a message dialog's buttons.
 */
#include "shell/gtk/gtk_test_hook.hpp"

#include <cairo.h>

#include "shell/gtk/gtk_shell_core.hpp"

namespace lumivex {

namespace {

// Carries a snapshot request across WebKit's asynchronous call. It is created with new in the
// snapshot branch and taken over by the callback, which deletes it through a unique_ptr on every
// path, so the hook must still exist when WebKit calls back.
struct Snapshot {
    GtkTestHook* hook;
    Json id;
    std::string path;
};

// Reads a window for the info request. An off-screen window reports a minimum size of 0, a
// position of 0,0 and visible as false. An on-screen view with no size request reports GTK's -1.
// The screen is monitor 0, or 0 by 0 when there is none.
Json window_info(const WebWindow& w) {
    GtkWidget* view = GTK_WIDGET(w.view);
    int min_w = -1, min_h = -1, x = 0, y = 0;
    gtk_widget_get_size_request(view, &min_w, &min_h);
    if (!w.offscreen) gtk_window_get_position(GTK_WINDOW(w.toplevel), &x, &y);
    const char* uri = webkit_web_view_get_uri(w.view);
    GdkRectangle screen{0, 0, 0, 0};
    if (GdkMonitor* m = gdk_display_get_monitor(gdk_display_get_default(), 0))
        gdk_monitor_get_geometry(m, &screen);
    return Json{
        {"title",
         gtk_window_get_title(GTK_WINDOW(w.toplevel)) ? gtk_window_get_title(GTK_WINDOW(w.toplevel)) : ""},
        {"width", gtk_widget_get_allocated_width(view)},
        {"height", gtk_widget_get_allocated_height(view)},
        {"minWidth", w.offscreen ? 0 : min_w},
        {"minHeight", w.offscreen ? 0 : min_h},
        {"x", x},
        {"y", y},
        {"screenWidth", screen.width},
        {"screenHeight", screen.height},
        {"visible", !w.offscreen && gtk_widget_get_visible(w.toplevel)},
        {"offscreen", w.offscreen},
        {"uri", uri ? uri : ""}};
}

// The buttons a message dialog answers with, in the order they were added.
std::vector<GtkButton*> dialog_buttons(GtkDialog* dialog) {
    std::vector<GtkButton*> buttons;
    // Only the cancel and OK responses are looked at, cancel first, so other buttons are never
    // listed or pressable. A response without a labelled button is skipped, which also keeps null
    // labels out of the comparison in press.
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(dialog, response);
        if (b != nullptr && GTK_IS_BUTTON(b) && gtk_button_get_label(GTK_BUTTON(b)) != nullptr)
            buttons.push_back(GTK_BUTTON(b));
    }
    return buttons;
}

}  // namespace

std::unique_ptr<GtkTestHook> GtkTestHook::from_env(GtkShellCore& core) { return started<GtkTestHook>(core); }

bool GtkTestHook::handle_request(const Json& req, const Json& id) {
    // A request names its window under its own key, or under window for eval; a missing key means
    // the main window.
    auto label_of = [&](const char* key) { return req.value(key, std::string("main")); };
    auto reply = [&](const Result<Json>& r) {
        answer(id, r);
        return true;
    };
    // The first key found decides, in this order, so a request holding several keys acts once; a
    // request with none of them returns false.
    if (req.contains("eval")) {
        WebWindow* w = core_.find(label_of("window"));
        if (w == nullptr) return reply(err("no such window"));
        // The answer comes from the script's callback, so id is captured by value. The page's text
        // is parsed with exceptions off, so an answer that is not JSON does not throw out of the
        // callback.
        core_.evaluate(*w, req["eval"].get<std::string>(), true, [this, id](Result<std::string> r) {
            if (!r) return answer(id, err(r.error()));
            answer(id, Json::parse(*r, nullptr, false));
        });
        return true;
    }
    if (req.contains("build")) {
        if (Status s = core_.build(window_spec(req["build"])); !s) return reply(err(s.error()));
        return reply(Json());
    }
    if (req.contains("click")) {
        WebWindow* w = core_.find(label_of("click"));
        // A window that has no GdkWindow yet is reported as missing, the same as an unknown label.
        GdkWindow* surface = w != nullptr ? gtk_widget_get_window(GTK_WIDGET(w->view)) : nullptr;
        if (surface == nullptr) return reply(err("no such window"));
        GdkDevice* mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            // gdk_event_free releases the event's window, hence the extra reference here. Both
            // events are a button-1 press then release at the same point, with x and y defaulting
            // to 1,1.
            e->button.window = GDK_WINDOW(g_object_ref(surface));
            e->button.send_event = TRUE;
            e->button.time = GDK_CURRENT_TIME;
            e->button.x = req.value("x", 1.0);
            e->button.y = req.value("y", 1.0);
            e->button.button = 1;
            gdk_event_set_device(e, mouse);
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
        return reply(Json());
    }
    if (req.contains("dialogs")) {
        // The open message dialogs: their text and their buttons' labels, in order.
        Json dialogs = Json::array();
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* t = toplevels; t != nullptr; t = t->next) {
            // Hidden message dialogs are left out of the list.
            if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
            Json buttons = Json::array();
            for (GtkButton* b : dialog_buttons(GTK_DIALOG(t->data)))
                buttons.push_back(gtk_button_get_label(b));
            gchar* text = nullptr;
            g_object_get(t->data, "text", &text, nullptr);
            dialogs.push_back(Json{{"text", text ? text : ""}, {"buttons", buttons}});
            g_free(text);
        }
        g_list_free(toplevels);
        return reply(dialogs);
    }
    if (req.contains("press")) {
        // Clicks the button with that label in an open message dialog.
        const std::string label = req.value("press", std::string());
        GList* toplevels = gtk_window_list_toplevels();
        GtkButton* hit = nullptr;
        // Stops after the first dialog holding a matching label, hidden dialogs included; within
        // that dialog the last match wins.
        for (GList* t = toplevels; t != nullptr && hit == nullptr; t = t->next) {
            if (!GTK_IS_MESSAGE_DIALOG(t->data)) continue;
            for (GtkButton* b : dialog_buttons(GTK_DIALOG(t->data))) {
                if (label == gtk_button_get_label(b)) hit = b;
            }
        }
        g_list_free(toplevels);
        if (hit == nullptr) return reply(err("no such button"));
        gtk_button_clicked(hit);
        return reply(Json());
    }
    if (req.contains("info")) {
        WebWindow* w = core_.find(label_of("info"));
        if (w == nullptr) return reply(err("no such window"));
        return reply(window_info(*w));
    }
    if (req.contains("resize")) {
        WebWindow* w = core_.find(label_of("resize"));
        // Off-screen windows have no user size to change, so they are refused like a missing
        // window.
        if (w == nullptr || w->offscreen) return reply(err("no such window"));
        gtk_window_resize(GTK_WINDOW(w->toplevel), req.value("width", 1), req.value("height", 1));
        return reply(Json());
    }
    if (req.contains("snapshot")) {
        WebWindow* w = core_.find(label_of("snapshot"));
        if (w == nullptr) return reply(err("no such window"));
        auto* p = new Snapshot{this, id, req.value("path", std::string("snapshot.png"))};
        // Captures only the visible region. The path defaults to snapshot.png, so a relative path
        // is taken from the working directory.
        webkit_web_view_get_snapshot(
            w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Snapshot> p(static_cast<Snapshot*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (surface == nullptr) {
                    p->hook->answer(p->id, err(error ? error->message : "failed"));
                    if (error) g_error_free(error);
                    return;
                }
                const bool saved =
                    cairo_surface_write_to_png(surface, p->path.c_str()) == CAIRO_STATUS_SUCCESS;
                cairo_surface_destroy(surface);
                p->hook->answer(p->id,
                                saved ? Result<Json>(Json(p->path)) : Result<Json>(err("cannot write")));
            },
            p);
        // True with no answer yet: the callback answers with the saved path or an error.
        return true;
    }
    return false;
}

}  // namespace lumivex
