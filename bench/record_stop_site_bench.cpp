// The stop of a recording and what recording costs, with the real ffmpeg.
// 1. Stop: an MP4 segment recorded as fast as the disk takes it up to 0.3 and 1 GB (and 4 GB with
//    LUMIVEX_BENCH_STOP_4GB=1) in the folder LUMIVEX_BENCH_DIR names (default: the system's
//    temporary folder; point it at a slow disk to measure one), then stopped as a recording stops:
//    the time from the request to ffmpeg's end, and whether the file plays to its end; beside it
//    the same stop of an MP4 written with its index moved to the front at the end.
// 2. Cost per recorded hour for each container with the recording's own arguments, beside bare
//    ffmpeg copying the same stream into the same container: CPU time and bytes written.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/ffmpeg_run.hpp"
#include "platform/child_process.hpp"
#include "recorder/record_job.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumivex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double children_cpu() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(r.ru_utime) + s(r.ru_stime);
}

// The run takes a path, not a name to look up.
fs::path ffmpeg_on_path() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "/usr/bin/ffmpeg";
}

bool run_ffmpeg(std::vector<std::string> args) {
    SpawnOptions o;
    o.program = "ffmpeg";
    o.search_path = true;
    o.args = std::move(args);
    const auto run = run_captured(o);
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", run ? run->err.c_str() : run.error().c_str());
        return false;
    }
    return true;
}

double probe_duration(const fs::path& file) {
    SpawnOptions o;
    o.program = "ffprobe";
    o.search_path = true;
    o.args = {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()};
    const auto run = run_captured(o);
    if (!run || !run->status.success()) return -1;
    try {
        return std::stod(run->out);
    } catch (...) {
        return -1;
    }
}

// A high-rate clip (about 20 Mbit/s) that the recordings loop.
fs::path make_clip(const fs::path& dir) {
    const fs::path clip = dir / "clip.flv";
    if (!run_ffmpeg({"-hide_banner",
                     "-loglevel",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=1280x720:rate=30",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440",
                     "-t",
                     "10",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-b:v",
                     "20M",
                     "-g",
                     "30",
                     "-c:a",
                     "aac",
                     "-y",
                     clip.string()})) {
        std::exit(1);
    }
    return clip;
}

// The recording's arguments for the clip looped without end (stream copy, as fast as it is read).
std::vector<std::string> looped_args(const fs::path& clip, const std::string& container,
                                     const fs::path& out) {
    RecordJob job;
    job.container = container;
    job.user_agent = "bench";
    job.referer = "http://127.0.0.1/";
    std::vector<std::string> args = segment_args(job, clip.string(), out);
    // A file has neither a user agent nor headers; it is looped instead.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-user_agent" || args[i] == "-headers" || args[i] == "-rw_timeout") {
            ++i;
            continue;
        }
        if (args[i] == "-i") kept.insert(kept.end(), {"-stream_loop", "-1"});
        kept.push_back(args[i]);
    }
    return kept;
}

void stop_case(Runtime& rt, const fs::path& clip, const fs::path& dir, double gigabytes, bool faststart) {
    const fs::path out = dir / (faststart ? "faststart.mp4" : "fragmented.mp4");
    std::vector<std::string> args = looped_args(clip, "mp4", out);
    if (faststart) {
        for (auto& a : args) {
            if (a == "+frag_keyframe+empty_moov+default_base_moof") a = "+faststart";
        }
    }
    FfmpegRunSpec spec;
    spec.ffmpeg = ffmpeg_on_path();
    spec.args = args;
    auto started = FfmpegRun::start(rt, spec);
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return;
    }
    FfmpegRun& run = **started;
    const auto target = static_cast<std::uintmax_t>(gigabytes * 1e9);
    std::error_code ec;
    const auto written = [&] {
        const auto n = fs::file_size(out, ec);
        return ec ? std::uintmax_t{0} : n;
    };
    while (!run.exited() && written() < target) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto asked = Clock::now();
    if (faststart) {
        // The old stop: the interrupt, then a fixed 5 s before the kill.
        run.quit(QuitGrace{out, std::chrono::seconds(5), std::chrono::seconds(5)});
    } else {
        run.quit(QuitGrace{out, std::chrono::seconds(5), std::chrono::seconds(25)});
    }
    const double stop = seconds_since(asked);
    (void)run.finish();
    const double played = probe_duration(out);
    std::printf("stop %-10s %4.1f GB: %6.2f s to the end of ffmpeg; plays %7.1f s%s\n",
                faststart ? "faststart" : "fragmented", gigabytes, stop, played,
                played < 0 ? " (does not play)" : "");
    fs::remove(out, ec);
}

// CPU seconds of one run, or a negative figure when it failed.
double cost_run(const fs::path& clip, const fs::path& dir, const std::string& container, bool bare,
                double& bytes) {
    const fs::path out = dir / ("cost." + container);
    std::vector<std::string> args;
    if (bare) {
        const std::string format = container == "ts" ? "mpegts" : container;
        args = {"-hide_banner", "-loglevel", "warning", "-nostdin", "-stream_loop", "11", "-i",
                clip.string(),  "-c",        "copy",    "-f",       format,         "-y", out.string()};
    } else {
        args = looped_args(clip, container, out);
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-stream_loop") args[i + 1] = "11";
        }
    }
    const double cpu0 = children_cpu();
    if (!run_ffmpeg(args)) return -1;
    const double cpu = children_cpu() - cpu0;
    std::error_code ec;
    bytes = static_cast<double>(fs::file_size(out, ec));
    fs::remove(out, ec);
    return cpu;
}

// The recording's arguments and bare ffmpeg, alternately, three times each; the medians.
void cost_case(const fs::path& clip, const fs::path& dir, const std::string& container) {
    constexpr double kMedia = 120;  // twelve passes of the ten-second clip
    std::vector<double> ours, bare;
    double our_bytes = 0, bare_bytes = 0;
    for (int i = 0; i < 3; ++i) {
        ours.push_back(cost_run(clip, dir, container, false, our_bytes));
        bare.push_back(cost_run(clip, dir, container, true, bare_bytes));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    const double per_hour = 3600 / kMedia;
    std::printf(
        "cost %-4s CPU per recorded hour %6.1f s (bare ffmpeg %6.1f s, %.2fx); written %6.2f GB (bare %6.2f "
        "GB)\n",
        container.c_str(), ours[1] * per_hour, bare[1] * per_hour, ours[1] / bare[1],
        our_bytes * per_hour / 1e9, bare_bytes * per_hour / 1e9);
}

}  // namespace

int main() {
    // Each figure as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    test::TempDir scratch;
    const char* dir_env = std::getenv("LUMIVEX_BENCH_DIR");
    const fs::path dir = dir_env ? fs::path(dir_env) : scratch.path();
    const fs::path clip = make_clip(scratch.path());
    Runtime rt;
    std::vector<double> sizes = {0.3, 1};
    if (std::getenv("LUMIVEX_BENCH_STOP_4GB")) sizes.push_back(4);
    for (const double gb : sizes) {
        stop_case(rt, clip, dir, gb, false);
        stop_case(rt, clip, dir, gb, true);
    }
    for (const char* container : {"ts", "flv", "mp4"}) cost_case(clip, dir, container);
    rt.join_all();
    return 0;
}
