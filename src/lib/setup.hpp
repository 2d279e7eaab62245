// The setup step of start-up: the one AppState, the temp folder's clean-up, the debug hook and the
// main window task.
#pragma once

#include <filesystem>

namespace lumivex {

class App;

// Runs once on the UI thread when the event loop has started. Never fails: what goes wrong in the
// clean-up or the debug hook is ignored.
void setup_app(App& app);

// Whether a temp entry last written at `written` is removed at `now` (both taken in 100 ns units):
// when it is dated after now, or is more than 3600 whole seconds old.
bool temp_entry_expired(std::filesystem::file_time_type written, std::filesystem::file_time_type now);

// Removes the expired entries of the folder (folders with everything in them, links not
// followed inside); an entry that cannot be read or removed is skipped.
void clean_temp_dir(const std::filesystem::path& dir, std::filesystem::file_time_type now);

}  // namespace lumivex
