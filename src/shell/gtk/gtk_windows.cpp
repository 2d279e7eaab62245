// Building, tracking and closing the shell's windows.
#include <fmt/format.h>

#include "http/http_client.hpp"
#include "shell/desktop/page_files.hpp"
#include "shell/gtk/gtk_shell_core.hpp"
#include "shell/gtk/gtk_test_hook.hpp"

namespace lumivex {

namespace {

// The script message channel's name; the signal detail in build and each handler registration and
// unregistration must match it.
constexpr const char* kChannel = "lumivex";
// The private world holding the channel in product-scan windows; on_destroyed unregisters in the
// world recorded on the window.
constexpr const char* kScanWorld = "lumivex-scan";

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    // The label is copied, so the text handed to the hook does not belong to a window the hook may
    // destroy.
    const std::string label = w->label;
    if (w->core->hooks.window_event) w->core->hooks.window_event(label, WindowEvent::CloseRequested);
    return FALSE;  // the window closes
}

// GTK's destroy, reached from a delete event, close or discard, hands over to on_destroyed, which
// frees the WebWindow.
void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->core->on_destroyed(w);
}

// The main window stays on the program's own pages: a link, a script or a drop that would load
// anything else in it is refused, and a web link the user clicked opens in the system's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // Other decision types, such as responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* w = static_cast<WebWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string origin = origin_of_uri(uri);
    // Only a navigation may stay on the program's origin; a new-window request is refused even
    // when it targets the program's own pages.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && origin == kAppOrigin) return FALSE;
    webkit_policy_decision_ignore(decision);
    // For example, a user's click on an https link gives an https origin: it is refused here and
    // goes to the browser. A script navigating to that same address is refused and opens nothing.
    const bool web = origin.starts_with("http://") || origin.starts_with("https://");
    if (web && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action)) {
        w->core->open_in_browser(*w, uri);
    }
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    // A commit means a new document, so on_committed resets the window's per-document state; a
    // finished load is only reported to the test hook.
    if (event == WEBKIT_LOAD_COMMITTED) w->core->on_committed(*w);
    if (event == WEBKIT_LOAD_FINISHED && w->core->test_hook) {
        const char* uri = webkit_web_view_get_uri(w->view);
        w->core->test_hook->page_loaded(w->label, uri ? uri : "");
    }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->core->on_message(*w, message);
}

// Injects source into the top frame at document start. It goes into the page's own world when
// world is null and into the named world otherwise. allow limits it to matching addresses, and
// null means every address. The manager keeps its own reference, so this one is dropped.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* const* allow,
                const char* world = nullptr) {
    WebKitUserScript* script =
        world == nullptr ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr)
                         : webkit_user_script_new_for_world(
                               source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

bool is_web_address(const std::string& url) {
    const std::string origin = origin_of_uri(url.c_str());
    return origin.starts_with("http://") || origin.starts_with("https://");
}

}  // namespace

// A null address gives an empty origin, which matches neither the program's origin nor a web
// address.
std::string origin_of_uri(const char* uri) { return uri == nullptr ? std::string() : url_origin(uri); }

WebWindow* GtkShellCore::find(std::string_view label) {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

// A linear search by view, for callers that get only the view from WebKit, such as serve.
WebWindow* GtkShellCore::find(WebKitWebView* view) {
    for (auto& [label, w] : windows) {
        if (w->view == view) return w.get();
    }
    return nullptr;
}

Status GtkShellCore::build(const WindowSpec& spec) {
    // An empty or already used label is rejected before anything is created, so a failure leaves
    // nothing behind.
    if (spec.label.empty()) return err("a window needs a label");
    if (find(spec.label) != nullptr)
        return err(fmt::format("a window labelled {} is open already", spec.label));
    const bool app_page = spec.app_page();
    const bool scan = spec.role.kind == WindowRole::Kind::ProductScan;
    std::string uri;
    if (app_page) {
        // Leading slashes are stripped, so a url of //index.html loads kAppOrigin followed by
        // /index.html.
        std::string_view path = spec.url;
        while (path.starts_with('/')) path.remove_prefix(1);
        uri = fmt::format("{}/{}", kAppOrigin, path);
    } else if (is_web_address(spec.url)) {
        uri = spec.url;
    } else {
        return err(fmt::format("not a web address: {}", spec.url));
    }

    auto w = std::make_unique<WebWindow>();
    w->label = spec.label;
    w->role = spec.role;
    w->core = this;
    w->offscreen = !spec.visible;
    // The content manager is set up before the view, since it is passed in when the view is
    // constructed.
    w->content = webkit_user_content_manager_new();
    // A product-scan page and its frames never see the channel: it lives in a script world of its
    // own, where only the relay of the top frame reaches it. Elsewhere every page may post to it;
    // what a page may call is decided per call (caller_of).
    if (scan) {
        w->channel_world = kScanWorld;
        webkit_user_content_manager_register_script_message_handler_in_world(w->content, kChannel,
                                                                             kScanWorld);
    } else {
        webkit_user_content_manager_register_script_message_handler(w->content, kChannel);
    }
    // The detail after :: selects this channel's messages. w.get() stays valid after the move into
    // windows, because the WebWindow itself does not move.
    g_signal_connect(w->content, "script-message-received::lumivex", G_CALLBACK(on_script_message), w.get());
    // The bridge goes into the program's own pages, and into a product-scan page for its one
    // report; the login page gets no script at all.
    static const char* const app_pages[] = {"lumivex://app/*", nullptr};
    if (app_page) {
        add_script(w->content, app_page_prelude(app.site_root), app_pages);
    } else if (scan) {
        add_script(w->content, scan_relay_script(), nullptr, kScanWorld);
        add_script(w->content, bridge_script(), nullptr);
    }
    // A spec's own init script goes into any kind of window, in the page's world and for every
    // address.
    if (!spec.init_script.empty()) add_script(w->content, spec.init_script, nullptr);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                           "user-content-manager", w->content, nullptr));
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
    // The navigation guard is attached only to the program's own pages; other windows may navigate
    // anywhere.
    if (app_page) g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());

    if (w->offscreen) {
        // Off-screen, its page keeps running as a shown one would; a GtkWindow that is never shown
        // gets its page throttled.
        w->toplevel = gtk_offscreen_window_new();
        // An off-screen window has no default size, so the view's size request fixes its size.
        gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);
    } else {
        w->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(w->toplevel);
        gtk_window_set_default_size(win, spec.width, spec.height);
        if (spec.min_width > 0 || spec.min_height > 0) {
            // Applied only when one side is positive; the other side is then passed to GTK as
            // given.
            gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.min_width, spec.min_height);
        }
        if (spec.position) {
            gtk_window_move(win, spec.position->x, spec.position->y);
        } else {
            gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        }
    }
    gtk_window_set_title(GTK_WINDOW(w->toplevel), spec.title.c_str());
    gtk_container_add(GTK_CONTAINER(w->toplevel), GTK_WIDGET(w->view));
    g_signal_connect(w->toplevel, "delete-event", G_CALLBACK(on_delete_event), w.get());
    g_signal_connect(w->toplevel, "destroy", G_CALLBACK(on_destroy), w.get());

    WebWindow* built = w.get();
    // The window enters windows before its page is requested, so serve, which finds the window by
    // its view, can answer the first request.
    windows.emplace(spec.label, std::move(w));
    webkit_web_view_load_uri(built->view, uri.c_str());
    // Off-screen windows are shown too, inside their off-screen toplevel.
    gtk_widget_show_all(built->toplevel);
    return {};
}

Status GtkShellCore::close(std::string_view label) {
    WebWindow* w = find(label);
    if (w == nullptr) return err(fmt::format("no window labelled {}", label));
    const std::string name = w->label;
    // The hook hears CloseRequested first and may close the window itself. The label is therefore
    // copied and looked up again, so a window already gone is not touched and close still
    // succeeds.
    if (hooks.window_event) hooks.window_event(name, WindowEvent::CloseRequested);
    if ((w = find(name)) != nullptr) gtk_widget_destroy(w->toplevel);
    return {};
}

void GtkShellCore::user_close(std::string_view label) {
    WebWindow* w = find(label);
    if (w == nullptr) return;
    // An off-screen window, or one with no GdkWindow yet, has no close button to mimic and is
    // closed directly.
    GdkWindow* surface = w->offscreen ? nullptr : gtk_widget_get_window(w->toplevel);
    if (surface == nullptr) {
        (void)close(label);
        return;
    }
    // The close button's delete event, handled now: gtk_window_close would send it from an idle
    // callback that outlives the window when it is asked twice.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free releases this extra reference. The event runs through on_delete_event, after
    // which GTK destroys the window.
    event->any.window = GDK_WINDOW(g_object_ref(surface));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void GtkShellCore::open_in_browser(const WebWindow& w, const char* uri) {
    // Under the test hook the address is reported instead of launched.
    if (test_hook) return test_hook->opened(w.label, uri ? uri : "");
    GError* error = nullptr;
    // A failure to launch is dropped with no message.
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
}

void GtkShellCore::discard(std::string_view label) {
    // Unlike close, this sends no CloseRequested first; the destroy still ends in on_destroyed and
    // its Destroyed notice.
    if (WebWindow* w = find(label)) gtk_widget_destroy(w->toplevel);
}

void GtkShellCore::on_committed(WebWindow& w) {
    // Each commit ends the pending evaluations with an error, records the new origin and bumps the
    // document count once.
    w.evaluations.end("the page was replaced before the script's answer");
    w.committed_origin = origin_of_uri(webkit_web_view_get_uri(w.view));
    ++w.document;
    w.listeners.clear();  // they belonged to the document that is gone
}

void GtkShellCore::on_destroyed(WebWindow* w) {
    const std::string label = w->label;
    w->evaluations.end("the window was closed before the script's answer");
    // Handlers are disconnected before w is freed, so no later signal reaches a freed WebWindow.
    // The channel is unregistered in the same world build registered it in.
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->toplevel, w);
    if (w->channel_world.empty()) {
        webkit_user_content_manager_unregister_script_message_handler(w->content, kChannel);
    } else {
        webkit_user_content_manager_unregister_script_message_handler_in_world(w->content, kChannel,
                                                                               w->channel_world.c_str());
    }
    g_object_unref(w->content);
    // The label was copied above because erasing frees w and the notices below still need it.
    windows.erase(label);  // deletes w
    if (test_hook) test_hook->window_destroyed(label);
    // The exit request is posted rather than made here, so it runs on a later turn once this
    // destroy has unwound; a stopped UI thread drops it.
    if (hooks.window_event) hooks.window_event(label, WindowEvent::Destroyed);
    // The last window closed: the shell asks the program to exit.
    if (windows.empty()) ui.post([this] { exit_request(std::nullopt); });
}

// The hook may set prevented to keep the program running. Otherwise the code, 0 when none is
// given, is stored, waits on the UI thread end, and GTK's main loop quits.
void GtkShellCore::exit_request(std::optional<int> code) {
    ExitRequest request{code};
    if (hooks.exit_requested) hooks.exit_requested(request);
    if (request.prevented) return;
    exit_code = code.value_or(0);
    ui.stop();
    gtk_main_quit();
}

}  // namespace lumivex
