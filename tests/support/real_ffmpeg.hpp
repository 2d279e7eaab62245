// Tests that run the real ffmpeg and ffprobe. Linux test machines have them, and there a missing
// tool fails the test; Windows builds are tested where there is no ffmpeg.exe to run, and there
// such tests are skipped unless both tools are found.
#pragma once

#include <gtest/gtest.h>

namespace lumivex::test {

bool real_ffmpeg_missing();

}  // namespace lumivex::test

#define LUMIVEX_NEEDS_REAL_FFMPEG()                                                                     \
    if (::lumivex::test::real_ffmpeg_missing()) GTEST_SKIP() << "no ffmpeg and ffprobe to run on this " \
                                                                "system"
