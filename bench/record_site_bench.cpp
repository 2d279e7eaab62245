// Recording through lumivex-headless against live streams of the fake stream server.
// 1. Overhead: a 5-minute 720p FLV stream served as fast as it is read, recorded by the program
//    and by bare ffmpeg with the same arguments, alternately; the ratios of their total CPU time
//    (the process and its children) and of their wall time.
// 2. Four real-time streams recorded at once: the program's own CPU (its children excluded) as a
//    share of one core, and its resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "douyin/site.hpp"
#include "platform/child_process.hpp"
#include "recorder/record_job.hpp"
#include "state/config.hpp"
#include "support/fake_stream_server.hpp"
#include "support/headless_driver.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumivex;
using nlohmann::json;
namespace fs = std::filesystem;

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU of the children waited for so far (their own children included, once they waited).
double children_cpu() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

template <class F>
Cost measure(F run) {
    const double cpu0 = children_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
            children_cpu() - cpu0};
}

// The arguments the program gives ffmpeg for a 30-minute TS segment of `url`.
std::vector<std::string> recording_args(const std::string& url, const fs::path& out) {
    RecordJob job;
    job.container = "ts";
    job.segment_seconds = 30 * 60;
    job.referer = live_site().root;
    job.user_agent = std::string(kDefaultUserAgent);
    return segment_args(job, url, out);
}

// Waits for the recording's final "task:update".
json final_update(test::HeadlessDriver& app, const std::string& id) {
    return app.final_task_update(id, std::chrono::minutes(10));
}

std::unique_ptr<test::HeadlessDriver> start_program(const test::TempDir& home, const fs::path& out) {
    auto app = std::make_unique<test::HeadlessDriver>(std::vector<std::string>{
        "XDG_DATA_HOME=" + home.path().string(), "LUMIVEX_SITE_ROOT=http://127.0.0.1:9/"});
    app->call("save_config",
              {{"cfg", {{"outDir", out.string()}, {"autoRemuxMp4", false}, {"segmentMinutes", 30}}}});
    return app;
}

std::string start_recording(test::HeadlessDriver& app, const std::string& url) {
    const json a = app.call("start_record", {{"opts", {{"streamUrl", url}, {"container", "ts"}}}});
    if (!a.contains("ok")) {
        std::fprintf(stderr, "start_record failed: %s\n", a.dump().c_str());
        std::exit(1);
    }
    return a["ok"]["task"]["id"];
}

void overhead() {
    test::FakeStreamServer streams(0);
    const std::string url = streams.add_flv("overhead", test::StreamClip{300, 1280, 720, 25});
    test::TempDir dir;
    std::vector<double> prog_cpu, prog_wall, bare_cpu, bare_wall, idle_cpu, idle_wall;
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path out = dir / ("round" + std::to_string(round));
        fs::create_directories(out / "bare");
        const Cost bare = measure([&] {
            SpawnOptions o;
            o.program = "ffmpeg";
            o.search_path = true;
            o.hide_window = true;
            o.args = recording_args(url, out / "bare" / "live.ts");
            auto run = run_captured(o);
            if (!run || !run->status.success()) std::fprintf(stderr, "bare ffmpeg failed\n");
        });
        test::TempDir home;
        const Cost prog = measure([&] {
            auto app = start_program(home, out);
            const json done = final_update(*app, start_recording(*app, url));
            if (done["status"] != "done") std::fprintf(stderr, "recording ended %s\n", done.dump().c_str());
            app->finish();
        });
        // The program's own start, settings call and exit, without a recording.
        test::TempDir idle_home;
        const Cost idle = measure([&] { start_program(idle_home, out)->finish(); });
        idle_cpu.push_back(idle.cpu);
        idle_wall.push_back(idle.wall);
        bare_cpu.push_back(bare.cpu);
        bare_wall.push_back(bare.wall);
        prog_cpu.push_back(prog.cpu);
        prog_wall.push_back(prog.wall);
    }
    const double bc = median(bare_cpu), bw = median(bare_wall), pc = median(prog_cpu), pw = median(prog_wall);
    const double ic = median(idle_cpu), iw = median(idle_wall);
    std::printf("recording overhead, 5 min of 720p FLV at full speed (median of %d):\n", kRounds);
    std::printf("  bare ffmpeg        cpu %.3f s  wall %.3f s\n", bc, bw);
    std::printf("  lumivex-headless   cpu %.3f s  wall %.3f s (program start and exit included)\n", pc, pw);
    std::printf("  ratio              cpu %.3f    wall %.3f   (goal <= 1.05)\n", pc / bc, pw / bw);
    std::printf(
        "  program start and exit alone: cpu %.3f s  wall %.3f s; without them the ratio is cpu %.3f "
        "wall %.3f\n",
        ic, iw, (pc - ic) / bc, (pw - iw) / bw);
}

// utime + stime of the process itself, without its children, from /proc.
double own_cpu(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(f);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "VmRSS:"-style line of /proc/<pid>/status, in MiB.
double status_mib(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024;
    }
    return 0;
}

void four_streams() {
    test::FakeStreamServer streams(1);
    std::vector<std::string> urls;
    for (int i = 0; i < 4; ++i) {
        urls.push_back(streams.add_flv("live" + std::to_string(i), test::StreamClip{600, 1280, 720, 25}));
    }
    test::TempDir home;
    test::TempDir out;
    auto owned = start_program(home, out.path());
    test::HeadlessDriver& app = *owned;
    std::vector<std::string> ids;
    for (const auto& url : urls) ids.push_back(start_recording(app, url));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the start-up
    constexpr int kSeconds = 30;
    const int pid = app.pid();
    const double cpu0 = own_cpu(pid);
    double rss = 0;
    for (int i = 0; i < kSeconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rss = std::max(rss, status_mib(pid, "VmRSS:"));
    }
    const double cpu = own_cpu(pid) - cpu0;
    const double peak = status_mib(pid, "VmHWM:");
    for (const auto& id : ids) app.call("stop_task", {{"id", id}});
    for (const auto& id : ids) final_update(app, id);
    app.finish();
    std::printf("four real-time 720p streams recorded at once, %d s:\n", kSeconds);
    std::printf("  program's own cpu  %.2f %% of one core   (goal < 1 %%)\n", 100 * cpu / kSeconds);
    std::printf("  resident memory    %.1f MiB, peak %.1f MiB   (goal < 40 MB)\n", rss, peak);
}

}  // namespace

int main() {
    overhead();
    four_streams();
    return 0;
}
