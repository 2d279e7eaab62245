#include "shell/desktop/scripted_dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumivex {

ScriptedDialogs::ScriptedDialogs(std::filesystem::path answers) : answers_(std::move(answers)) {}

std::unique_ptr<Dialogs> ScriptedDialogs::from_env() {
    const char* file = std::getenv("LUMIVEX_TEST_DIALOGS");
    if (file == nullptr || *file == '\0') return nullptr;
    return std::make_unique<ScriptedDialogs>(file);
}

// The file is read afresh for every dialog, so a test may add answers while the program runs.
Json ScriptedDialogs::next(const char* dialog, Json options, Json when_out) {
    {
        std::ofstream asked(answers_.string() + ".asked", std::ios::app);
        asked << Json{{"dialog", dialog}, {"options", std::move(options)}}.dump() << '\n';
    }
    std::ifstream in(answers_);
    std::string line;
    std::size_t index = 0;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Blank lines are not counted. With used_ at 2, the first two non-blank lines are skipped
        // and the third is taken.
        if (index++ < used_) continue;
        ++used_;
        // A line that is not JSON still uses up its turn, but answers with the default for when
        // the lines run out.
        return Json::parse(line, nullptr, false).is_discarded() ? when_out : Json::parse(line);
    }
    return when_out;
}

void ScriptedDialogs::message(const MessageDialogOptions& o, DialogAnswer answer) {
    answer(next("message", describe(o), "Cancel"));
}

void ScriptedDialogs::open(const FileDialogOptions& o, DialogAnswer answer) {
    answer(next("open", describe(o), nullptr));
}

void ScriptedDialogs::save(const FileDialogOptions& o, DialogAnswer answer) {
    answer(next("save", describe(o), nullptr));
}

}  // namespace lumivex
