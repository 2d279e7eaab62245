/*
 * Runs the desktop shell on GTK. It sets up the display, the web context and the dialogs once in
 * create, then runs the main loop in run. Every Shell call from a task becomes work on the UI
 * thread through core->ui. Calls that can answer at once go through call, calls answered later
 * from a WebKit callback go through call_later, and calls nobody waits for go through post. The
 * UiThread wakes through a GLib idle source that runs its pending work. When gtk_main returns, the
 * UI thread is stopped, so later emits fail.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include <csignal>

#include "http/http_client.hpp"
#include "shell/desktop/scripted_dialogs.hpp"
#include "shell/desktop/window_calls.hpp"
#include "shell/gtk/gtk_dialogs.hpp"
#include "shell/gtk/gtk_shell_core.hpp"
#include "shell/gtk/gtk_test_hook.hpp"
#include "shell/gtk/painting.hpp"

namespace lumivex {

namespace {

// Decodes each embedded PNG into a pixbuf, skipping files that are missing or that fail to decode.
// The result is null when there are no icons or none decoded; the caller owns the list and one
// reference per pixbuf.
GList* icon_list(const EmbeddedSet* icons) {
    GList* list = nullptr;
    if (icons == nullptr) return list;
    for (std::size_t i = 0; i < icons->count; ++i) {
        const std::optional<std::string> png = embedded_contents(*icons, icons->files[i].name);
        if (!png) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(),
                                    nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The pixbuf belongs to the loader, which is released just below, so the list takes
            // its own reference.
            list = g_list_append(list, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
        }
        g_object_unref(loader);
    }
    return list;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer core) {
    static_cast<GtkShellCore*>(core)->serve(request);
}

// SIGTERM, SIGINT and SIGHUP end the program as closing its main window does.
gboolean on_signal(gpointer data) {
    auto* core = static_cast<GtkShellCore*>(data);
    // Only a main window the user can see is closed as its close button would close it. With no
    // main window, or an offscreen one, an exit with no code is requested.
    if (WebWindow* main = core->find(kMainWindowLabel); main != nullptr && !main->offscreen) {
        core->user_close(kMainWindowLabel);
    } else {
        core->exit_request(std::nullopt);
    }
    // Keeps the handler installed, so a second signal is handled again.
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkShellCore::GtkShellCore(AppContext context)
    : ui([this] {
          // The wake function: each wake adds one idle source, which runs whatever is pending and
          // then removes itself.
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer core) {
                  static_cast<GtkShellCore*>(core)->ui.run_pending();
                  return G_SOURCE_REMOVE;
              },
              this, nullptr);
      }),
      app(std::move(context)),
      origins{std::string(kAppOrigin), url_origin(app.site_root)} {}

// Each cached page holds one GBytes reference, given back here.
GtkShellCore::~GtkShellCore() {
    for (auto& [path, bytes] : page_cache) g_bytes_unref(bytes);
}

GtkShell::GtkShell(std::unique_ptr<GtkShellCore> core) : core_(std::move(core)) {}

GtkShell::~GtkShell() = default;

Result<std::shared_ptr<GtkShell>> GtkShell::create(AppContext context) {
    paint_on_cpu_without_gpu();  // before GTK starts threads that read the environment
    // The program name is set before gtk_init_check, so GTK starts with it.
    g_set_prgname(context.id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return err("cannot open a display");
    g_set_application_name(context.name.c_str());
    auto core = std::make_unique<GtkShellCore>(std::move(context));
    GtkShellCore* c = core.get();

    // The web context comes first: a JavaScript context made before it makes every load hang.
    c->web_context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(c->web_context, TRUE);
    webkit_web_context_set_cache_model(c->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The handler gets the core as data with no destroy function; the core is owned by the
    // returned shell.
    webkit_web_context_register_uri_scheme(c->web_context, kAppScheme.data(), on_scheme_request, c, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme.data());

    // The default icons keep their own references, so the list and the references taken in
    // icon_list are released here.
    if (GList* icons = icon_list(c->app.icons)) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    }
    // Dialogs scripted from the environment take precedence; otherwise GTK dialogs are modal to
    // the visible main window, or to none.
    c->dialogs = ScriptedDialogs::from_env();
    if (!c->dialogs) {
        c->dialogs = std::make_unique<GtkDialogs>(
            [c]() -> GtkWindow* {
                WebWindow* main = c->find(kMainWindowLabel);
                return main != nullptr && !main->offscreen ? GTK_WINDOW(main->toplevel) : nullptr;
            },
            c->app.name);
    }
    c->test_hook = GtkTestHook::from_env(*c);
    return std::shared_ptr<GtkShell>(new GtkShell(std::move(core)));
}

// Hooks are stored before the loop starts. setup is posted, so it runs on the UI thread once
// gtk_main picks up the idle source. After the loop ends, ui.stop() makes emit_on_ui return false,
// and the test hook is told the exit code.
int GtkShell::run(Hooks hooks) {
    GtkShellCore* c = core_.get();
    c->hooks = std::move(hooks);
    c->ui.post([c] {
        if (c->hooks.setup) c->hooks.setup();
    });
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_signal, c);
    gtk_main();
    c->ui.stop();
    if (c->test_hook) c->test_hook->exiting(c->exit_code);
    return c->exit_code;
}

bool GtkShell::emit(std::string_view event, std::string_view payload_json) {
    return emit_on_ui(core_.get(), event, payload_json);
}

Status GtkShell::build_window(const WindowSpec& spec) { return core_->build_from_task(spec); }

Status GtkShellCore::build_from_task(const WindowSpec& spec) {
    // A build whose caller has given up (its time-out passed) is undone: the caller reports the
    // failure and will neither use nor close the window.
    const Result<bool> r = ui.call<bool>(
        [this, spec]() -> Result<bool> {
            if (Status s = build(spec); !s) return err(s.error());
            return true;
        },
        [this, label = spec.label](bool&) { discard(label); });
    if (!r) return err(r.error());
    return {};
}

bool GtkShell::has_window(std::string_view label) { return has_window_on_ui(core_.get(), label); }

std::vector<std::string> GtkShell::window_labels() { return window_labels_on_ui(core_.get()); }

Status GtkShell::close_window(std::string_view label) { return close_on_ui(core_.get(), label); }

Status GtkShell::show_window(std::string_view label) {
    return window_op(core_.get(), label, [](GtkShellCore*, WebWindow& w) {
        // An offscreen window is left hidden, yet the call still succeeds; the same holds for
        // unminimize and focus below.
        if (!w.offscreen) gtk_widget_show(w.toplevel);
        return Status{};
    });
}

Status GtkShell::unminimize_window(std::string_view label) {
    return window_op(core_.get(), label, [](GtkShellCore*, WebWindow& w) {
        if (!w.offscreen) gtk_window_deiconify(GTK_WINDOW(w.toplevel));
        return Status{};
    });
}

Status GtkShell::focus_window(std::string_view label) {
    return window_op(core_.get(), label, [](GtkShellCore*, WebWindow& w) {
        if (!w.offscreen) gtk_window_present(GTK_WINDOW(w.toplevel));
        return Status{};
    });
}

namespace {

// The callback data of an operation that answers later.
template <class T>
struct Later {
    // Owned by the heap until the WebKit callback frees it and answers.
    UiThread::Answer<T> done;
};

template <class T>
Later<T>* later(UiThread::Answer<T> done) {
    return new Later<T>{std::move(done)};
}

// Frees the GError and keeps its message, or "failed" when there is none.
std::string error_text(GError* error) {
    std::string text = error != nullptr ? error->message : "failed";
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

Status GtkShell::eval_script(std::string_view label, std::string_view script) {
    return core_->eval_from_task(label, script);
}

Status GtkShellCore::eval_from_task(std::string_view label, std::string_view script) {
    // The answer comes from evaluate's callback, not from this lambda. The script's value is
    // dropped and only success or its error is reported, so a page that goes away first ends the
    // call with an error.
    const Result<bool> r = ui.call_later<bool>(
        [this, label = std::string(label), script = std::string(script)](UiThread::Answer<bool> done) {
            WebWindow* w = find(label);
            if (w == nullptr) return (void)done(no_window(label));
            evaluate(*w, script, false, [done](Result<std::string> r) {
                if (!r) return (void)done(err(r.error()));
                (void)done(true);
            });
        });
    if (!r) return err(r.error());
    return {};
}

Result<PageAddress> GtkShell::window_address(std::string_view label) {
    GtkShellCore* c = core_.get();
    return c->ui.call<PageAddress>([c, label = std::string(label)]() -> Result<PageAddress> {
        WebWindow* w = c->find(label);
        if (w == nullptr) return no_window(label);
        const char* uri = webkit_web_view_get_uri(w->view);
        if (uri == nullptr) return err("the window shows no page");
        // While a load elsewhere is on its way, the view names the address it goes to; that
        // address speaks for nobody until its page has replaced the one shown.
        const bool shown = origin_of_uri(uri) == w->committed_origin;
        // If a load has been started but its page is not yet committed, the address is the new
        // one, spoken for by Caller::nobody.
        return PageAddress{uri, shown ? c->caller_of(*w) : Caller::nobody(w->label)};
    });
}

Result<std::vector<WebCookie>> GtkShell::window_cookies(std::string_view label, std::string_view url) {
    using Cookies = std::vector<WebCookie>;
    GtkShellCore* c = core_.get();
    return c->ui.call_later<Cookies>([c, label = std::string(label),
                                      url = std::string(url)](UiThread::Answer<Cookies> done) {
        WebWindow* w = c->find(label);
        if (w == nullptr) return (void)done(no_window(label));
        WebKitCookieManager* cookies =
            webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(w->view));
        // Asks the view's own website data store for the cookies sent to url, keeping only their
        // names and values.
        webkit_cookie_manager_get_cookies(
            cookies, url.c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Later<Cookies>> l(static_cast<Later<Cookies>*>(data));
                GError* error = nullptr;
                GList* list =
                    webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                if (error != nullptr) return (void)l->done(err(error_text(error)));
                Cookies out;
                for (GList* i = list; i != nullptr; i = i->next) {
                    auto* cookie = static_cast<SoupCookie*>(i->data);
                    out.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
                }
                // Frees every SoupCookie and the list once their text has been copied out.
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                l->done(std::move(out));
            },
            later(std::move(done)));
    });
}

void GtkShell::request_exit(int code) {
    GtkShellCore* c = core_.get();
    // Posted rather than waited for: the caller returns at once, and exit_request runs on the UI
    // thread.
    c->ui.post([c, code] { c->exit_request(code); });
}

}  // namespace lumivex
