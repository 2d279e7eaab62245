/*
 * Shows GTK message dialogs and native file choosers without blocking. Each call builds its
 * dialog, puts the answer callback in a heap-allocated Pending, connects that to the dialog's
 * "response" signal and returns at once. The response handler takes the Pending, destroys or
 * releases the dialog, and then answers: "Ok" or "Cancel" for a message, and null, one path or an
 * array of paths for a file chooser. The parent window is fetched from parent_ on each call, so a
 * dialog is modal to whatever window that function names at that moment.
 */
#include "shell/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "shell/desktop/shell_texts.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

// Carries the answer from the show call to the response handler; ok_cancel matters only to message
// dialogs, multiple only to file choosers.
struct Pending {
    DialogAnswer answer;
    bool ok_cancel = false;
    bool multiple = false;
};

// The unique_ptr frees the Pending when the handler returns. On an OK/Cancel dialog, any response
// but OK answers "Cancel", including a close from the window manager.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    // A dialog with OK alone has nothing else to answer, however it was closed.
    const bool ok = !p->ok_cancel || response == GTK_RESPONSE_OK;
    // The Pending and its answer outlive the dialog, so the answer still runs after the widget is
    // gone.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    p->answer(ok ? "Ok" : "Cancel");
}

// Answers null when the user cancels or nothing was accepted.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    Json chosen = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        Json paths = Json::array();
        // As the program's own path texts, so that a folder whose name is not UTF-8 can be chosen too.
        for (GSList* f = files; f != nullptr; f = f->next) {
            paths.push_back(platform::path_text(std::filesystem::path(static_cast<const gchar*>(f->data))));
        }
        g_slist_free_full(files, g_free);
        // With multiple the answer is an array even for one path, e.g. ["/a"]; without it the
        // answer is "/a", or null if the chooser gave no file.
        if (p->multiple) {
            chosen = paths;
        } else if (!paths.empty()) {
            chosen = paths[0];
        }
    }
    // Drops the reference created by gtk_file_chooser_native_new in show_file_dialog.
    g_object_unref(dialog);
    p->answer(chosen);
}

// "*.mp4" matching whatever the letter case: "*.[mM][pP]4".
std::string extension_pattern(std::string_view ext) {
    // Bytes that are not letters after ascii_lower, such as digits or non-ASCII bytes, are copied
    // unchanged and so match only as written. An empty extension gives "*.".
    std::string pattern = "*.";
    for (char c : ext) {
        const char lower = ascii_lower(c);
        if (lower >= 'a' && lower <= 'z') {
            pattern += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// An empty title passes null, leaving the chooser's own title. Multiple selection applies to OPEN
// only, so a folder or save chooser picks one path.
void show_file_dialog(GtkWindow* parent, GtkFileChooserAction action, const FileDialogOptions& o,
                      DialogAnswer answer) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(),
                                                               parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, o.multiple && action == GTK_FILE_CHOOSER_ACTION_OPEN);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const FileFilter& f : o.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    // A directory starts the chooser there. For save with a file path such as "/home/u/a.txt", the
    // folder "/home/u" is opened if it exists and "a.txt" is proposed as the name. For open, the
    // file itself is preselected.
    if (!o.default_path.empty()) {
        const std::string native = platform::path_from_utf8(o.default_path).native();
        if (g_file_test(native.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, native.c_str());
        } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gchar* dir = g_path_get_dirname(native.c_str());
            // The base name comes from the UTF-8 text, not the native path, because the proposed
            // name is set as UTF-8.
            gchar* base = g_path_get_basename(o.default_path.c_str());
            if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(dir);
            g_free(base);
        } else {
            gtk_file_chooser_set_filename(chooser, native.c_str());
        }
    }
    // Freed by on_file_response when the chooser answers.
    auto* p = new Pending{std::move(answer), false, o.multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), p);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent, std::string app_name)
    : parent_(std::move(parent)), app_name_(std::move(app_name)) {}

void GtkDialogs::message(const MessageDialogOptions& o, DialogAnswer answer) {
    // Any kind other than Warning or Error shows as Info.
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (o.kind == MessageDialogOptions::Kind::Warning) type = GTK_MESSAGE_WARNING;
    if (o.kind == MessageDialogOptions::Kind::Error) type = GTK_MESSAGE_ERROR;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", o.message.c_str());
    // The page is Chinese whatever the system's language, and so are its dialogs' buttons.
    if (o.ok_cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), texts::kDialogCancel, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts::kDialogOk, GTK_RESPONSE_OK);
    // Enter picks OK on either layout.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), o.title.empty() ? app_name_.c_str() : o.title.c_str());
    auto* p = new Pending{std::move(answer), o.ok_cancel, false};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), p);
    gtk_widget_show(dialog);
}

// A folder chooser ignores o.multiple and answers one path.
void GtkDialogs::open(const FileDialogOptions& o, DialogAnswer answer) {
    show_file_dialog(parent_(),
                     o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, o,
                     std::move(answer));
}

void GtkDialogs::save(const FileDialogOptions& o, DialogAnswer answer) {
    show_file_dialog(parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, o, std::move(answer));
}

}  // namespace lumivex
