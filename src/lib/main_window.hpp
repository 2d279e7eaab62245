// The program's one main window, which shows the page, and the room monitor that starts with it.
#pragma once

#include "util/result.hpp"

namespace lumivex {

class App;

// Builds the main window the first time (then starts the monitor loop); every call then shows,
// restores and focuses it. A failed first build is not tried again.
Status open_main_window(App& app);

}  // namespace lumivex
