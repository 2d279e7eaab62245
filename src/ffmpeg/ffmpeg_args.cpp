#include "ffmpeg/ffmpeg_args.hpp"

namespace lumivex {

std::vector<std::string> ffmpeg_run_args() {
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "warning"};
#ifndef _WIN32
    // On Windows ffmpeg reads its quit key from standard input, the one stop a hidden child
    // without a console takes; elsewhere SIGINT stops it.
    a.push_back("-nostdin");
#endif
    a.insert(a.end(), {"-nostats", "-progress", "pipe:1"});
    return a;
}

}  // namespace lumivex
