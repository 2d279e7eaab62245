// The dialog facility on GTK: a message dialog, and the native file chooser for open (files or a
// folder) and save, each modal to the window that asked and answered when the user closes it.
#pragma once

#include <functional>
#include <string>

#include "shell/desktop/dialog_options.hpp"

typedef struct _GtkWindow GtkWindow;

namespace lumivex {

class GtkDialogs : public Dialogs {
public:
    // `parent` gives the window dialogs are modal to (null for none); `app_name` is the title of a
    // message dialog that has none.
    GtkDialogs(std::function<GtkWindow*()> parent, std::string app_name);

    void message(const MessageDialogOptions& o, DialogAnswer answer) override;
    void open(const FileDialogOptions& o, DialogAnswer answer) override;
    void save(const FileDialogOptions& o, DialogAnswer answer) override;

private:
    std::function<GtkWindow*()> parent_;
    std::string app_name_;
};

}  // namespace lumivex
