// The desktop program's entry point.
#pragma once

namespace lumivex {

// Builds the desktop shell (GTK, or WebView2 on Windows) with the program's identity, page and
// icons, runs its event loop until the exit path lets it end, and ends the process with its exit
// code. Without a display (GTK) or without the WebView2 runtime it says so and ends with code 1.
[[noreturn]] void run();

}  // namespace lumivex
