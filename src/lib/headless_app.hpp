// The program without windows: commands from standard input, answers and events on standard
// output (see HeadlessShell).
#pragma once

namespace lumivex {

// Runs until the end of standard input, then ends through the normal exit path.
int run_headless();

}  // namespace lumivex
