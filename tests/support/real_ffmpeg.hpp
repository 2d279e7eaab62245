// Tests that run the real ffmpeg and ffprobe. Linux test machines have them on PATH, and there a
// missing tool fails the test; the Windows tests find the builds that scripts/windows/test.sh
// puts on PATH in the Wine prefix, and without them such tests are skipped.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace lumivex::test {

bool real_ffmpeg_missing();

// The real tool ("ffmpeg" or "ffprobe") as the program's own lookup finds it without a configured
// path, as UTF-8 text to start it with: the tests' clip makers and probes run the very tool the
// program runs. The bare name when the lookup finds none (starting it then fails).
std::string real_tool(std::string_view name);

}  // namespace lumivex::test

#define LUMIVEX_NEEDS_REAL_FFMPEG()             \
    if (::lumivex::test::real_ffmpeg_missing()) \
    GTEST_SKIP() << "no ffmpeg.exe and ffprobe.exe on PATH (scripts/windows/test.sh puts them there)"
