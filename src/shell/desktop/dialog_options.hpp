// The options of the dialog facility's three operations as the page sends them, read from the
// call's arguments; GTK-free, so the native dialogs and the scripted test double share them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "json/json_doc.hpp"

namespace lumivex {

// "plugin:dialog|message" {message, title?, kind?, buttons?}.
struct MessageDialogOptions {
    enum class Kind { Info, Warning, Error };
    std::string message;
    std::string title;  // empty: the program's name
    Kind kind = Kind::Info;
    bool ok_cancel = false;  // buttons "OkCancel"; otherwise "Ok" alone
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// "plugin:dialog|open" and "plugin:dialog|save" {options: {title?, directory?, multiple?,
// filters?, defaultPath?}}.
struct FileDialogOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::vector<FileFilter> filters;
    std::string default_path;
};

// Readers of the call's arguments; they throw ArgsError in the command frame.
MessageDialogOptions read_message_options(const Args& args);
FileDialogOptions read_file_options(const Args& args);

// What the test double records of each dialog.
Json describe(const MessageDialogOptions& o);
Json describe(const FileDialogOptions& o);

// Answers a dialog with: "Ok"/"Cancel" for a message, the chosen path (a text, an array of texts
// for `multiple`, or null) for open and save.
using DialogAnswer = std::function<void(Json)>;

// The dialog facility: native dialogs, or the scripted double.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(const MessageDialogOptions& o, DialogAnswer answer) = 0;
    virtual void open(const FileDialogOptions& o, DialogAnswer answer) = 0;
    virtual void save(const FileDialogOptions& o, DialogAnswer answer) = 0;
};

}  // namespace lumivex
