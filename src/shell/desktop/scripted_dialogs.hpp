// The dialog facility's test double: answers every dialog at once from a file of scripted answers,
// and records what each dialog was asked.
//
// LUMIVEX_TEST_DIALOGS=<file> chooses it. The file holds one JSON value a line, taken in order:
// "Ok" or "Cancel" for a message, a path (or null for a cancel) for open and save. When the lines
// run out, a message answers "Cancel" and a file dialog null. Each dialog is appended to
// "<file>.asked" as one JSON line {"dialog": "message"|"open"|"save", "options": {...}}.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>

#include "shell/desktop/dialog_options.hpp"

namespace lumivex {

class ScriptedDialogs : public Dialogs {
public:
    explicit ScriptedDialogs(std::filesystem::path answers);

    // The double when LUMIVEX_TEST_DIALOGS is set, else null.
    static std::unique_ptr<Dialogs> from_env();

    void message(const MessageDialogOptions& o, DialogAnswer answer) override;
    void open(const FileDialogOptions& o, DialogAnswer answer) override;
    void save(const FileDialogOptions& o, DialogAnswer answer) override;

private:
    Json next(const char* dialog, Json options, Json when_out);

    std::filesystem::path answers_;
    std::size_t used_ = 0;
};

}  // namespace lumivex
