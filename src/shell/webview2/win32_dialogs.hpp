// The dialog facility on Windows: a task dialog with Chinese buttons for messages, and the
// system's file dialogs (IFileOpenDialog, IFileSaveDialog, FOS_PICKFOLDERS for a folder). Each is
// modal to the main window and answers when the user closes it; the shell opens them from a posted
// task, never inside one of the runtime's handlers.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "shell/desktop/dialog_options.hpp"

namespace lumivex {

class Win32Dialogs : public Dialogs {
public:
    explicit Win32Dialogs(std::string app_name) : app_name_(std::move(app_name)) {}

    // The window dialogs are modal to (null for none).
    void set_parent(std::function<HWND()> parent) { parent_ = std::move(parent); }

    void message(const MessageDialogOptions& o, DialogAnswer answer) override;
    void open(const FileDialogOptions& o, DialogAnswer answer) override;
    void save(const FileDialogOptions& o, DialogAnswer answer) override;

private:
    HWND parent() const { return parent_ ? parent_() : nullptr; }

    std::function<HWND()> parent_;
    std::string app_name_;
};

}  // namespace lumivex
