// How long a live stream goes without new media while ffmpeg records it, with the real ffmpeg and
// a recording's own arguments, so that the time after which a recording gives up a segment as
// stuck is measured rather than guessed. One command:
//     build/bench/record_stall_site_bench
// Streams of the tests' stream server at real time, 720p FLV and HLS (segments of a second):
// 1. Healthy, 60 s each: the longest stretch between two progress reports with new media.
// 2. Silent after 10 s (FLV: the connection sends nothing more; HLS: playlist and segments are
//    no longer answered): how long ffmpeg goes without new media before it ends by itself.
// 3. Silent for 10 s and for 25 s, then the stream again (FLV): the stretch without media, and
//    whether ffmpeg takes the stream up again.
// 4. Bytes that are no media after 10 s (FLV): whether ffmpeg still runs without new media after
//    90 s.
// 5. Slow streams, 150 s each, side by side (320x180 FLV): a picture every 5 s, 2 s and 1 s, with
//    and without sound, and sound one second in ten (with a picture at 25 a second, and alone):
//    when ffmpeg writes its first media, how much it has then, and the longest stretch without
//    new media after it.
// LUMIVEX_BENCH_PART=slow runs part 5 alone. Each figure is printed with the load average beside
// it: the machine may be shared.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/ffmpeg_run.hpp"
#include "platform/platform.hpp"
#include "recorder/record_job.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_stream_server.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumivex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return "load " + one;
}

// One recording of a stream as a recording's segment runs it, watched for `most` seconds at most.
struct Watched {
    double longest_gap = 0;    // the longest stretch without new media, in seconds
    double gap_at = 0;         // when it began, seconds after the start
    double ended_after = -1;   // when ffmpeg ended by itself, or -1 when it still ran
    double media = 0;          // seconds recorded
    double first_after = -1;   // when the first media came, seconds after the start
    double first_media = 0;    // how much of it came at once, seconds
    double longest_later = 0;  // the longest stretch without new media after the first
};

Watched watch(Runtime& rt, const std::string& url, const fs::path& out, double most,
              const std::function<void(double)>& at_second = nullptr) {
    RecordJob job;
    job.container = "ts";
    job.user_agent = "bench";
    job.referer = "http://127.0.0.1/";
    FfmpegRunSpec spec;
    spec.ffmpeg = platform::path_from_utf8(test::real_tool("ffmpeg"));
    spec.args = segment_args(job, url, out);
    std::mutex mu;
    const Clock::time_point start = Clock::now();
    std::uint64_t media = 0;
    Clock::time_point since = start;
    Watched w;
    const auto seen = [&](std::uint64_t out_time, Clock::time_point now) {
        std::lock_guard lock(mu);
        if (out_time <= media) return;
        if (seconds_between(since, now) > w.longest_gap) {
            w.longest_gap = seconds_between(since, now);
            w.gap_at = seconds_between(start, since);
        }
        if (media == 0) {
            w.first_after = seconds_between(start, now);
            w.first_media = static_cast<double>(out_time) / 1e6;
        } else {
            w.longest_later = std::max(w.longest_later, seconds_between(since, now));
        }
        media = out_time;
        since = now;
    };
    spec.on_progress = [&](const ProgressParser& p) { seen(p.out_time_us(), Clock::now()); };
    auto started = FfmpegRun::start(rt, std::move(spec));
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        std::exit(1);
    }
    FfmpegRun& run = **started;
    int second = 0;
    while (seconds_between(start, Clock::now()) < most && !run.exited()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (at_second && seconds_between(start, Clock::now()) >= second + 1) at_second(++second);
    }
    if (run.exited()) w.ended_after = seconds_between(start, Clock::now());
    run.kill();
    (void)run.finish();
    // The stretch still open at the end counts too.
    std::lock_guard lock(mu);
    const auto end = Clock::now();
    if (seconds_between(since, end) > w.longest_gap) {
        w.longest_gap = seconds_between(since, end);
        w.gap_at = seconds_between(start, since);
    }
    if (media > 0) w.longest_later = std::max(w.longest_later, seconds_between(since, end));
    w.media = static_cast<double>(media) / 1e6;
    return w;
}

void print(const char* what, const Watched& w) {
    std::printf("%-48s longest without media %5.1f s (from %5.1f s), ", what, w.longest_gap, w.gap_at);
    if (w.ended_after >= 0) {
        std::printf("ffmpeg ended by itself after %5.1f s", w.ended_after);
    } else {
        std::printf("ffmpeg still running");
    }
    std::printf(", %5.1f s recorded  [%s]\n", w.media, load().c_str());
    std::fflush(stdout);
}

void print_slow(const std::string& what, const Watched& w) {
    if (w.first_after < 0) {
        std::printf("%-40s no media in %5.1f s", what.c_str(), w.longest_gap);
    } else {
        std::printf("%-40s first media after %5.1f s (%5.1f s of it), then at most %5.1f s without",
                    what.c_str(), w.first_after, w.first_media, w.longest_later);
    }
    if (w.ended_after >= 0) std::printf(", ffmpeg ended by itself after %5.1f s", w.ended_after);
    std::printf(", %5.1f s recorded  [%s]\n", w.media, load().c_str());
    std::fflush(stdout);
}

void fast_streams(Runtime& rt, test::FakeStreamServer& live, const fs::path& dir,
                  const test::StreamClip& clip) {
    print("1. healthy FLV, 60 s", watch(rt, live.add_flv("healthy-flv", clip), dir / "1.ts", 60));
    print("1. healthy HLS, 60 s", watch(rt, live.add_hls("healthy-hls", clip), dir / "2.ts", 60));

    const std::string silent_flv = live.add_flv("silent-flv", clip);
    live.stall_after("silent-flv", 10);
    print("2. FLV silent after 10 s", watch(rt, silent_flv, dir / "3.ts", 90));
    const std::string silent_hls = live.add_hls("silent-hls", clip);
    print("2. HLS unanswered after 10 s", watch(rt, silent_hls, dir / "4.ts", 90, [&](double s) {
              if (s == 10) live.stall("silent-hls");
          }));

    for (const int silence : {10, 25}) {
        const std::string name = "pause-" + std::to_string(silence);
        const std::string pause = live.add_flv(name, clip);
        live.stall_after(name, 10);
        const std::string what = "3. FLV silent for " + std::to_string(silence) + " s, then again";
        print(what.c_str(), watch(rt, pause, dir / (name + ".ts"), 30 + silence, [&](double s) {
                  // Media seconds run at real time from the join.
                  if (s == 10 + silence) live.restore(name);
              }));
    }

    const std::string garbage = live.add_flv("garbage-flv", clip);
    live.garble_after("garbage-flv", 10);
    print("4. FLV of bytes that are no media after 10 s", watch(rt, garbage, dir / "6.ts", 100));
}

void slow_streams(Runtime& rt, test::FakeStreamServer& live, const fs::path& dir) {
    struct Slow {
        std::string what;
        test::StreamClip clip;
    };
    std::vector<Slow> slow;
    for (const double fps : {0.2, 0.5, 1.0}) {
        for (const bool sound : {true, false}) {
            char what[64];
            std::snprintf(what, sizeof what, "5. FLV at %.1f pictures a second, %s", fps,
                          sound ? "with sound" : "silent");
            slow.push_back({what, {.seconds = 300, .fps = fps, .audio = sound}});
        }
    }
    slow.push_back({"5. FLV at 25 a second, sound 1 s in 10", {.seconds = 300, .audio_every = 10}});
    slow.push_back({"5. FLV of sound alone, 1 s in 10", {.seconds = 300, .video = false, .audio_every = 10}});
    std::vector<Watched> seen(slow.size());
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < slow.size(); ++i) {
        const std::string url = live.add_flv("slow" + std::to_string(i), slow[i].clip);
        runs.emplace_back(
            [&, i, url] { seen[i] = watch(rt, url, dir / ("slow" + std::to_string(i) + ".ts"), 150); });
    }
    for (auto& t : runs) t.join();
    for (std::size_t i = 0; i < slow.size(); ++i) print_slow(slow[i].what, seen[i]);
}

}  // namespace

int main() {
    Runtime rt;
    test::TempDir dir;
    test::FakeStreamServer live(1);
    const test::StreamClip clip{.seconds = 300, .width = 1280, .height = 720, .fps = 30};
    std::printf("ffmpeg: %s; the recording's arguments; a stream server at real time\n",
                test::real_tool("ffmpeg").c_str());
    const char* part = std::getenv("LUMIVEX_BENCH_PART");
    if (!part || std::string(part) != "slow") fast_streams(rt, live, dir.path(), clip);
    slow_streams(rt, live, dir.path());
    return 0;
}
