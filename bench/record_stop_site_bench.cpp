// The stop of a recording and what recording costs, with the real ffmpeg. One command:
//     build/bench/record_stop_site_bench        (LUMIVEX_BENCH_STOP_4GB=1 adds the 4 GB stops)
// LUMIVEX_BENCH_PART=stop, live, cost or seams runs one part alone; LUMIVEX_BENCH_ROUNDS sets the
// rounds of part 3 (3 by default, about ten minutes each).
// 1. Stop: an MP4 segment recorded as fast as the disk takes it up to 0.3 and 1 GB (and 4 GB), on
//    the machine's disk (the system's temporary folder, or LUMIVEX_BENCH_DIR) and on a disk that
//    moves 40 MB a second (a FUSE passthrough, where FUSE works), then stopped as a recording
//    stops: the time from the request to ffmpeg's end, and whether the file plays to its end;
//    beside it the same stop of an MP4 written with its index moved to the front at the end; and
//    the fragmented segment cut inside its last fragment's header, as a disk that fills leaves it:
//    the time from that failure to the file mended as the recording mends it, and what it plays.
// 2. Live stops: an MP4 recording through lumivex-headless of a real-time stream, FLV or HLS, with
//    video and audio or audio alone, stopped after ten seconds of media: the time from stop_task
//    to the record's final update, and what the file plays of what was recorded.
// 3. Cost per recorded hour for each container with the default settings (the recording, then
//    the remux to MP4 where they ask for one): lumivex-headless recording live 720p streams of
//    one and of ten minutes beside bare ffmpeg doing the same work on the same streams, all at
//    once in each round, so that they share the machine's state; beside them bare ffmpeg with
//    the arguments the program gives it, which leaves the program's own share. An hour costs
//    what the longer recording cost and what its growth over the shorter one says the rest of
//    the hour adds; what every recording pays once is printed beside it. CPU time is the
//    kernel's count for the processes: the program's own (from its recording's start) and its
//    waited-for children's, and the children's of a shell that runs the bare ffmpeg. Medians of
//    the rounds.
// 4. Seams: the media lost (or recorded twice) where one file of a recording ends and the next
//    begins, on the stream server's own timeline (where each FLV connection began, plus the
//    file's duration): lumivex-headless recording rooms of the fake site at real time for
//    LUMIVEX_BENCH_SEAM_MINUTES (4 by default), in files of a minute in each container, and a
//    room whose stream breaks every 20 s while it stays live.
// Each figure is printed with the load average beside it: the machine may be shared.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fstream>
#include <sstream>

#include "ffmpeg/ffmpeg_run.hpp"
#include "ffmpeg/mp4_boxes.hpp"
#include "platform/child_process.hpp"
#include "recorder/record_job.hpp"
#include "recorder/segment_mend.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_stream_server.hpp"
#include "support/headless_driver.hpp"
#include "support/slow_disk_posix.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumivex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

// The load average over the last minute, printed beside each figure.
std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return "load " + one;
}

std::uintmax_t size_of(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// A segment that failed inside a fragment's header (as a disk that fills leaves it), from the
// failure to the file mended as the recording mends it, and what it plays then.
void mend_case(const fs::path& file, double gigabytes) {
    std::vector<Mp4Box> boxes;
    {
        std::ifstream in(file, std::ios::binary);
        boxes = read_boxes(in, 0, size_of(file));
    }
    const auto moof =
        std::find_if(boxes.rbegin(), boxes.rend(), [](const Mp4Box& b) { return b.type == "moof"; });
    if (moof == boxes.rend()) return;
    fs::resize_file(file, moof->offset + moof->size / 2);
    const auto failed = Clock::now();
    const bool plays = mend_segment_file(file, "mp4");
    const double mend = seconds_since(failed);
    std::printf(
        "  %-10s %4.1f GB cut in its last fragment's header: mended in %6.3f s; plays %7.1f s%s  [%s]\n",
        "mend", gigabytes, mend, probe_duration(file), plays ? "" : " (nothing plays)", load().c_str());
}

void stop_case(Runtime& rt, const fs::path& clip, const fs::path& dir, double gigabytes, bool faststart) {
    const fs::path out = dir / (faststart ? "faststart.mp4" : "fragmented.mp4");
    std::vector<std::string> args = looped_args(clip, "mp4", out);
    if (faststart) {
        const auto flags = std::find(args.begin(), args.end(), "-movflags");
        flags[1] = "+faststart";
        const auto fragment = std::find(args.begin(), args.end(), "-frag_duration");
        if (fragment != args.end()) args.erase(fragment, fragment + 2);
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
    while (!run.exited() && size_of(out) < target) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto asked = Clock::now();
    // The program's stop waits while ffmpeg still writes, up to 25 s; the old one killed it 5 s
    // after the interrupt.
    run.quit(QuitGrace{out, std::chrono::seconds(5), std::chrono::seconds(faststart ? 5 : 25)});
    const double stop = seconds_since(asked);
    (void)run.finish();
    const double played = probe_duration(out);
    std::printf("  %-10s %4.1f GB: %6.2f s to the end of ffmpeg; plays %7.1f s%s  [%s]\n",
                faststart ? "faststart" : "fragmented", gigabytes, stop, played,
                played < 0 ? " (does not play)" : "", load().c_str());
    if (!faststart) mend_case(out, gigabytes);
    std::error_code ec;
    fs::remove(out, ec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The stop of live MP4 recordings through lumivex-headless, one stream kind a row: the time from
// stop_task to the record's final update, and what the file then plays of what was recorded.
void live_stops() {
    constexpr int kRounds = 3;
    constexpr double kMedia = 10;
    struct Kind {
        const char* name;
        bool hls;
        bool video;
    };
    const Kind kinds[] = {{"FLV, audio and video", false, true},
                          {"FLV, audio only", false, false},
                          {"HLS, audio and video", true, true},
                          {"HLS, audio only", true, false}};
    test::FakeStreamServer streams(1);
    std::printf("stop of a live MP4 recording after %.0f s of media, lumivex-headless, median of %d (%s):\n",
                kMedia, kRounds, load().c_str());
    for (const Kind& k : kinds) {
        std::vector<double> stops, played, recorded;
        for (int round = 0; round < kRounds; ++round) {
            test::TempDir home, out;
            test::HeadlessDriver app(std::vector<std::string>{"XDG_DATA_HOME=" + home.path().string(),
                                                              "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"});
            app.call("save_config", {{"cfg", {{"outDir", out.path().string()}, {"container", "mp4"}}}});
            const std::string tag = std::string("live-stop-") + (k.hls ? "hls" : "flv") +
                                    (k.video ? "-av-" : "-a-") + std::to_string(round);
            const test::StreamClip clip{.seconds = 120, .width = 1280, .height = 720, .video = k.video};
            const std::string url = k.hls ? streams.add_hls(tag, clip) : streams.add_flv(tag, clip);
            const auto started = app.call("start_record", {{"opts", {{"streamUrl", url}}}});
            if (!started.contains("ok")) {
                std::fprintf(stderr, "start_record failed: %s\n", started.dump().c_str());
                return;
            }
            const std::string id = started["ok"]["task"]["id"];
            const auto until = Clock::now() + std::chrono::seconds(60);
            bool enough = false;
            while (!enough && Clock::now() < until) {
                for (const auto& e : app.events("task:update"))
                    enough |= e["id"] == id && e["elapsed"] >= kMedia;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const auto asked = Clock::now();
            app.call("stop_task", {{"id", id}});
            const auto done = app.final_task_update(id);
            stops.push_back(seconds_since(asked));
            played.push_back(probe_duration(done.value("output", "")));
            recorded.push_back(done.value("elapsed", 0.0));
            app.finish();
        }
        std::printf("  %-22s stop %5.2f s (goal <= 2); plays %6.1f s of %6.1f s recorded  [%s]\n", k.name,
                    median(stops), median(played), median(recorded), load().c_str());
    }
}

// CPU seconds a process has used itself and its waited-for children, from /proc/<pid>/stat.
struct ProcCpu {
    double own = 0;
    double children = 0;
};
// From the text of such a file (its last line, where more text comes before it).
ProcCpu parse_proc_stat(const std::string& text) {
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks[4] = {0, 0, 0, 0};  // utime stime cutime cstime: fields 14 to 17
    for (int i = 3; fields >> f && i <= 17; ++i) {
        if (i >= 14) ticks[i - 14] = std::stod(f);
    }
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {(ticks[0] + ticks[1]) / hz, (ticks[2] + ticks[3]) / hz};
}

ProcCpu proc_cpu(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return parse_proc_stat(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// What one recording of the stream cost.
struct Cost {
    double ffmpeg_cpu = 0;  // the recording's ffmpeg and its remux
    double own_cpu = 0;     // the program itself while it recorded (0 for bare ffmpeg)
    double bytes = 0;       // written: the recording, and the remuxed copy
    double media = 0;       // seconds of media in the result
};

// lumivex-headless with the default settings but the container and the folder: one recording of
// the address to its end, then the program's exit.
class ProgramRun {
public:
    ProgramRun(const std::string& container, const fs::path& out)
        : container_(container),
          out_(out),
          app_(std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(),
                                        "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"}) {
        app_.call("save_config", {{"cfg", {{"outDir", out.string()}, {"container", container}}}});
    }
    void start(const std::string& url) {
        start_ = proc_cpu(app_.pid());
        const auto a = app_.call("start_record", {{"opts", {{"streamUrl", url}}}});
        if (!a.contains("ok")) {
            std::fprintf(stderr, "start_record failed: %s\n", a.dump().c_str());
            std::exit(1);
        }
        id_ = a["ok"]["task"]["id"];
    }
    Cost finish() {
        const auto done = app_.final_task_update(id_, std::chrono::minutes(10));
        // Its ffmpeg runs have been waited for once the record is final.
        const ProcCpu end = proc_cpu(app_.pid());
        app_.finish();
        Cost c;
        c.ffmpeg_cpu = end.children - start_.children;
        c.own_cpu = end.own - start_.own;
        const std::string output = done.value("output", "");
        // What ffmpeg wrote while recording, and the remuxed copy where there is one (the
        // recording's own file is deleted after its remux by the default settings).
        c.bytes = done.value("size", 0.0) + (container_ != "mp4" ? static_cast<double>(size_of(output)) : 0);
        c.media = probe_duration(output);
        if (done.value("status", "") != "done")
            std::fprintf(stderr, "recording ended %s\n", done.dump().c_str());
        return c;
    }

private:
    std::string container_;
    test::TempDir home_;
    fs::path out_;
    test::HeadlessDriver app_;
    ProcCpu start_;
    std::string id_;
};

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Bare ffmpeg doing the same work in a shell that then prints its children's CPU time: with the
// plainest arguments, or with the ones the program gives its recording (its progress read here, as
// the program reads it), which leaves the program's own share.
class BareRun {
public:
    BareRun(const std::string& container, const fs::path& out, bool program_args)
        : container_(container), out_(out), program_args_(program_args) {}
    void start(const std::string& url) {
        const std::string format = container_ == "ts" ? "mpegts" : container_;
        recorded_ = out_ / ("bare." + container_);
        final_ = container_ == "mp4" ? recorded_ : out_ / "bare.remuxed.mp4";
        std::string script;
        if (program_args_) {
            RecordJob job;
            job.container = container_;
            job.user_agent = "bench";
            job.referer = "http://127.0.0.1/";
            script = "ffmpeg";
            for (const std::string& a : segment_args(job, url, recorded_)) script += " " + shell_quoted(a);
            script += " || exit 1\n";
        } else {
            script = "ffmpeg -hide_banner -loglevel warning -nostdin -i \"$1\" -c copy -f " + format +
                     " -y \"$2\" || exit 1\n";
        }
        if (container_ != "mp4") {
            script +=
                "ffmpeg -hide_banner -loglevel error -nostdin -y -i \"$2\" -c copy -movflags +faststart "
                "\"$3\" || exit 1\n";
        }
        script += "cat /proc/$$/stat\n";
        SpawnOptions o;
        o.program = "/bin/sh";
        o.args = {"-c", script, "sh", url, recorded_.string(), final_.string()};
        auto spawned = ChildProcess::spawn(o);
        if (!spawned) {
            std::fprintf(stderr, "%s\n", spawned.error().c_str());
            std::exit(1);
        }
        child_ = std::move(*spawned);
        reader_ = std::thread([this] {
            auto out = child_->take_stdout();
            char buf[4096];
            while (true) {
                const long n = out->read(buf, sizeof buf);
                if (n <= 0) break;
                // The progress blocks go; the shell's own stat line comes last.
                stat_.append(buf, static_cast<std::size_t>(n));
                if (stat_.size() > 64 * 1024) stat_.erase(0, stat_.size() - 4096);
            }
        });
    }
    Cost finish() {
        reader_.join();
        (void)child_->wait();
        Cost c;
        c.ffmpeg_cpu = parse_proc_stat(stat_).children;
        c.bytes = static_cast<double>(size_of(recorded_) + (final_ != recorded_ ? size_of(final_) : 0));
        c.media = probe_duration(final_);
        return c;
    }

private:
    std::string container_;
    fs::path out_;
    bool program_args_;
    fs::path recorded_, final_;
    std::unique_ptr<ChildProcess> child_;
    std::thread reader_;
    std::string stat_;
};

// What a recording costs per hour of media, from two recordings of different lengths: their
// difference is what more media costs, and the rest is paid once per recording (start-up, the
// stream's probing, the remux's own start), which must not be counted again for every two minutes.
struct PerHour {
    double hour = 0;  // one recording of an hour
    double once = 0;  // of that, what any recording pays once
};

PerHour per_hour(double short_value, double short_media, double long_value, double long_media) {
    const double rate =
        long_media > short_media ? (long_value - short_value) / (long_media - short_media) : 0;
    return {long_value + rate * (3600 - long_media), short_value - rate * short_media};
}

void cost_per_hour() {
    // Live streams of about one and ten minutes (the lead is five seconds): the longer their
    // difference, the less the machine's noise in what each recording pays once weighs per hour.
    constexpr double kShortSeconds = 65, kLongSeconds = 605;
    const char* rounds_env = std::getenv("LUMIVEX_BENCH_ROUNDS");
    const int kRounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 3;
    const std::vector<std::string> containers = {"ts", "flv", "mp4"};
    test::FakeStreamServer streams(1);
    const std::vector<test::StreamClip> clips = {{kShortSeconds, 1280, 720, 25},
                                                 {kLongSeconds, 1280, 720, 25}};
    struct Figures {
        std::vector<double> prog_ffmpeg, prog_own, prog_total, bare, same, prog_bytes, bare_bytes, prog_once,
            bare_once;
    };
    std::vector<Figures> figures(containers.size());
    std::printf("cost per recorded hour, default settings, a live 720p stream, %d rounds (%s):\n", kRounds,
                load().c_str());
    for (int round = 0; round < kRounds; ++round) {
        test::TempDir dir;
        // [container][length]
        std::vector<std::vector<std::unique_ptr<ProgramRun>>> programs(containers.size());
        std::vector<std::vector<std::unique_ptr<BareRun>>> bares(containers.size()), sames(containers.size());
        for (std::size_t i = 0; i < containers.size(); ++i) {
            for (std::size_t l = 0; l < clips.size(); ++l) {
                const std::string c = containers[i], tag = c + "-" + std::to_string(l);
                fs::create_directories(dir / ("prog-" + tag));
                fs::create_directories(dir / ("bare-" + tag));
                fs::create_directories(dir / ("same-" + tag));
                programs[i].push_back(std::make_unique<ProgramRun>(c, dir / ("prog-" + tag)));
                bares[i].push_back(std::make_unique<BareRun>(c, dir / ("bare-" + tag), false));
                sames[i].push_back(std::make_unique<BareRun>(c, dir / ("same-" + tag), true));
            }
        }
        // Everyone starts together on streams of its own, which go live at their first request.
        for (std::size_t i = 0; i < containers.size(); ++i) {
            for (std::size_t l = 0; l < clips.size(); ++l) {
                const std::string tag =
                    "r" + std::to_string(round) + "-" + containers[i] + "-" + std::to_string(l);
                programs[i][l]->start(streams.add_flv(tag + "-prog", clips[l]));
                bares[i][l]->start(streams.add_flv(tag + "-bare", clips[l]));
                sames[i][l]->start(streams.add_flv(tag + "-same", clips[l]));
            }
        }
        for (std::size_t i = 0; i < containers.size(); ++i) {
            std::vector<Cost> p, b, m;
            for (std::size_t l = 0; l < clips.size(); ++l) {
                p.push_back(programs[i][l]->finish());
                b.push_back(bares[i][l]->finish());
                m.push_back(sames[i][l]->finish());
            }
            const auto no_media = [](const std::vector<Cost>& v) {
                return v[0].media <= 0 || v[1].media <= 0;
            };
            if (no_media(p) || no_media(b) || no_media(m)) {
                std::fprintf(stderr, "round %d %s: no media\n", round, containers[i].c_str());
                continue;
            }
            const auto prog = [&](auto field) {
                return per_hour(field(p[0]), p[0].media, field(p[1]), p[1].media);
            };
            const auto bare = [&](auto field) {
                return per_hour(field(b[0]), b[0].media, field(b[1]), b[1].media);
            };
            const PerHour total = prog([](const Cost& c) { return c.ffmpeg_cpu + c.own_cpu; });
            const PerHour bare_cpu = bare([](const Cost& c) { return c.ffmpeg_cpu; });
            const PerHour same_cpu = per_hour(m[0].ffmpeg_cpu, m[0].media, m[1].ffmpeg_cpu, m[1].media);
            Figures& f = figures[i];
            f.prog_ffmpeg.push_back(prog([](const Cost& c) { return c.ffmpeg_cpu; }).hour);
            f.prog_own.push_back(prog([](const Cost& c) { return c.own_cpu; }).hour);
            f.prog_total.push_back(total.hour);
            f.prog_once.push_back(total.once);
            f.bare.push_back(bare_cpu.hour);
            f.bare_once.push_back(bare_cpu.once);
            f.same.push_back(same_cpu.hour);
            f.prog_bytes.push_back(prog([](const Cost& c) { return c.bytes; }).hour);
            f.bare_bytes.push_back(bare([](const Cost& c) { return c.bytes; }).hour);
        }
    }
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const Figures& f = figures[i];
        const double total = median(f.prog_total), bare = median(f.bare), same = median(f.same);
        std::printf(
            "  %-4s CPU %6.1f s (its ffmpeg %6.1f s, itself %5.1f s)"
            " beside bare ffmpeg %6.1f s: %.3fx,"
            " and beside bare ffmpeg with the program's arguments %6.1f s: %.3fx (goal <= 1.05);"
            " of it once per recording %4.2f s (bare %4.2f s);"
            " written %5.2f GB (bare %5.2f GB)  [%s]\n",
            containers[i].c_str(), total, median(f.prog_ffmpeg), median(f.prog_own), bare,
            bare > 0 ? total / bare : 0.0, same, same > 0 ? total / same : 0.0, median(f.prog_once),
            median(f.bare_once), median(f.prog_bytes) / 1e9, median(f.bare_bytes) / 1e9, load().c_str());
    }
}

void seams() {
    const char* minutes_env = std::getenv("LUMIVEX_BENCH_SEAM_MINUTES");
    const double minutes = minutes_env ? std::max(1.0, std::atof(minutes_env)) : 4;
    test::FakeLiveSite site;
    test::FakeStreamServer streams(1);
    test::TempDir home, out;
    test::HeadlessDriver app(std::vector<std::string>{"XDG_DATA_HOME=" + home.path().string(),
                                                      "LUMIVEX_SITE_ROOT=" + site.root()});
    app.call("save_config",
             {{"cfg", {{"outDir", out.path().string()}, {"segmentMinutes", 1}, {"autoRemuxMp4", false}}}});
    struct Kind {
        std::string what, container;
        double breaks_after = 0;  // media seconds per connection; 0 for none
        std::string rid = {}, stream = {}, id = {};
        fs::path dir = {};
    };
    std::vector<Kind> kinds = {{"files of a minute, ts", "ts"},
                               {"files of a minute, flv", "flv"},
                               {"files of a minute, mp4", "mp4"},
                               {"a break every 20 s, ts", "ts", 20}};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        Kind& k = kinds[i];
        k.rid = std::to_string(940001 + i);
        k.stream = "seams-" + std::to_string(i);
        k.dir = out.path() / k.stream;
        const test::StreamClip clip{.seconds = minutes * 60 + 120, .width = 1280, .height = 720};
        site.set_entry(k.rid, test::FakeAnswer::json(test::live_entry_json(
                                  "标题", "接缝", {{"origin", streams.add_flv(k.stream, clip)}})));
        if (k.breaks_after > 0) streams.break_after(k.stream, k.breaks_after);
        const auto a =
            app.call("start_record",
                     {{"opts", {{"input", k.rid}, {"outDir", k.dir.string()}, {"container", k.container}}}});
        if (!a.contains("ok")) {
            std::fprintf(stderr, "start_record failed: %s\n", a.dump().c_str());
            std::exit(1);
        }
        k.id = a["ok"]["task"]["id"];
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(minutes * 60));
    // The shows end: the rooms say so, and the streams break.
    for (const Kind& k : kinds) {
        site.go_off_air_after(k.rid, 0);
        streams.break_after(k.stream, 0);
    }
    std::printf("seams between the files of a recording, %.0f minutes of live 720p FLV (%s):\n", minutes,
                load().c_str());
    for (const Kind& k : kinds) {
        const auto done = app.final_task_update(k.id, std::chrono::minutes(2));
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(k.dir)) {
            if (e.path().extension() == "." + k.container) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        const std::vector<double> joins = streams.flv_joins(k.stream);
        std::vector<double> lost, twice;
        for (std::size_t i = 0; i + 1 < files.size() && i + 1 < joins.size(); ++i) {
            const double gap = joins[i + 1] - (joins[i] + probe_duration(files[i]));
            lost.push_back(std::max(0.0, gap));
            twice.push_back(std::max(0.0, -gap));
        }
        if (lost.empty() || joins.size() != files.size()) {
            std::printf("  %-26s %zu files for %zu connections: no seams measured (%s)\n", k.what.c_str(),
                        files.size(), joins.size(), done.value("message", "").c_str());
            continue;
        }
        double sum = 0;
        for (const double l : lost) sum += l;
        std::printf(
            "  %-26s %2zu seams: lost median %4.2f s, mean %4.2f s, most %4.2f s (goal <= 1 s);"
            " recorded twice median %4.2f s, most %4.2f s  [%s]\n",
            k.what.c_str(), lost.size(), median(lost), sum / static_cast<double>(lost.size()),
            *std::max_element(lost.begin(), lost.end()), median(twice),
            *std::max_element(twice.begin(), twice.end()), load().c_str());
    }
    app.finish();
}

}  // namespace

int main() {
    // Each figure as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    test::TempDir scratch;
    const char* dir_env = std::getenv("LUMIVEX_BENCH_DIR");
    const fs::path dir = dir_env ? fs::path(dir_env) : scratch.path();
    const fs::path clip = make_clip(scratch.path());
    std::vector<double> sizes = {0.3, 1};
    if (std::getenv("LUMIVEX_BENCH_STOP_4GB")) sizes.push_back(4);
    const char* part =
        std::getenv("LUMIVEX_BENCH_PART");  // "stop", "live", "cost" or "seams": that part alone
    if (!part || std::string(part) == "stop") {
        Runtime rt;
        std::printf("stop on the machine's disk (%s):\n", dir.c_str());
        for (const double gb : sizes) {
            stop_case(rt, clip, dir, gb, false);
            stop_case(rt, clip, dir, gb, true);
        }
        test::SlowDisk slow(40e6);
        if (slow.mounted()) {
            std::printf("stop on a disk of 40 MB/s:\n");
            for (const double gb : sizes) {
                stop_case(rt, clip, slow.path(), gb, false);
                stop_case(rt, clip, slow.path(), gb, true);
            }
        } else {
            std::printf("stop on a disk of 40 MB/s: not measured, no FUSE here\n");
        }
        rt.join_all();
    }
    if (!part || std::string(part) == "live") live_stops();
    if (!part || std::string(part) == "cost") cost_per_hour();
    if (!part || std::string(part) == "seams") seams();
    return 0;
}
