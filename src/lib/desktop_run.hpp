// The desktop program's entry point.
#pragma once

namespace lumivex {

// Builds the GTK shell with the program's identity, page and icons, runs its event loop until the
// exit path lets it end, and ends the process with its exit code. Without a display it says so
// and ends with code 1.
[[noreturn]] void run();

}  // namespace lumivex
