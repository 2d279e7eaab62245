// The desktop program as a whole, under a display (xvfb-run -a ./build/bench/desktop_gui_bench),
// beside the floor of a bare WebKitGTK window showing a static page with the same fonts and
// Chinese text (webkit_floor): spawn to the first view painted, and the memory (PSS) of the UI
// process and of its web processes when idle, medians of 7 starts each; then the round trip of a
// synchronous command through the bridge, as the page sees it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/line_reader.hpp"
#include "support/desktop_driver.hpp"
#include "support/process_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using lumivex::test::DesktopDriver;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Resident memory of a process in KiB (RSS, and PSS: shared pages divided among their users), and
// its parent.
struct ProcInfo {
    int ppid = 0;
    long rss_kib = 0;
    long pss_kib = 0;
};

// The number after `key` in a /proc file of "Key: value" lines, 0 when absent.
long proc_value(int pid, const char* file, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    }
    return 0;
}

ProcInfo proc_info(int pid) {
    return {static_cast<int>(proc_value(pid, "status", "PPid:")), proc_value(pid, "status", "VmRSS:"),
            proc_value(pid, "smaps_rollup", "Pss:")};
}

struct TreeMemory {
    ProcInfo own;
    ProcInfo below;  // the web, network and sandbox processes, summed
};

TreeMemory memory_of_tree(int root) {
    TreeMemory m{proc_info(root), {}};
    std::vector<int> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const int pid = std::stoi(name);
            if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
            const ProcInfo info = proc_info(pid);
            if (std::find(tree.begin(), tree.end(), info.ppid) == tree.end()) continue;
            tree.push_back(pid);
            // bubblewrap's own small processes count too: they are part of the sandbox.
            m.below.rss_kib += info.rss_kib;
            m.below.pss_kib += info.pss_kib;
            grew = true;
        }
    }
    return m;
}

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Start {
    double painted_ms = 0;  // spawn to the first view painted
    TreeMemory memory;      // after a short idle
};

constexpr auto kIdle = std::chrono::seconds(2);

// One start of the program: the page's clock at its first frame, less the time of the spawn.
Start program_start() {
    const double spawned = epoch_ms();
    DesktopDriver app;
    app.wait_main_page();
    double frame = -1;
    for (int tries = 0; tries < 200 && frame < 0; ++tries) {
        frame = app.eval(
                       "const f = performance.getEntriesByName('frame')[0];"
                       "return f ? performance.timeOrigin + f.startTime : -1;")
                    .get<double>();
        if (frame < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(kIdle);
    return {frame - spawned, memory_of_tree(app.pid())};
}

// One start of the floor, in a private home as the program gets.
Start floor_start() {
    lumivex::test::TempDir home;
    lumivex::SpawnOptions options;
    options.program = LUMIVEX_WEBKIT_FLOOR_BIN;
    options.environment = lumivex::test::environment_with({
        "GSETTINGS_BACKEND=memory",
        "NO_AT_BRIDGE=1",
        lumivex::test::data_home_entry(home / "data"),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
    });
    options.pipe_stderr = false;
    const double spawned = epoch_ms();
    auto child = lumivex::ChildProcess::spawn(options);
    if (!child) return {};
    auto out = (*child)->take_stdout();
    lumivex::LineReader reader(*out);
    std::string line;
    Start s;
    if (reader.next(line)) s.painted_ms = std::atof(line.c_str()) - spawned;
    std::this_thread::sleep_for(kIdle);
    s.memory = memory_of_tree((*child)->pid());
    (*child)->kill();
    (void)(*child)->wait();
    return s;
}

struct Figures {
    double painted, ui_pss, web_pss;
};

template <class F>
Figures medians(int runs, F start) {
    std::vector<double> painted, ui, web;
    for (int i = 0; i < runs; ++i) {
        const Start s = start();
        painted.push_back(s.painted_ms);
        ui.push_back(s.memory.own.pss_kib / 1024.0);
        web.push_back(s.memory.below.pss_kib / 1024.0);
    }
    return {median(painted), median(ui), median(web)};
}

// The machine's load averages (1, 5, 15 minutes): figures taken on a busy machine say so.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "desktop_gui_bench needs a display: xvfb-run -a %s\n",
                     "./build/bench/desktop_gui_bench");
        return 1;
    }
    std::printf("load average before: %s\n", load_average().c_str());
    constexpr int kStarts = 7;
    // Taken in turns, so that a machine that gets busier or quieter meanwhile weighs on both.
    std::vector<Start> program, floor;
    for (int i = 0; i < kStarts; ++i) {
        program.push_back(program_start());
        floor.push_back(floor_start());
    }
    const auto pick = [](const std::vector<Start>& v) {
        std::size_t i = 0;
        return medians(static_cast<int>(v.size()), [&] { return v[i++]; });
    };
    const Figures p = pick(program), f = pick(floor);
    std::printf("medians of %d starts, taken in turns        program    floor   ratio (goal <= 1.20)\n",
                kStarts);
    std::printf("spawn to first view painted (ms)          %8.0f %8.0f   %.2f\n", p.painted, f.painted,
                p.painted / f.painted);
    std::printf("PSS of the UI process (MiB)               %8.1f %8.1f   %.2f\n", p.ui_pss, f.ui_pss,
                p.ui_pss / f.ui_pss);
    std::printf("PSS of its web processes (MiB)            %8.1f %8.1f   %.2f\n", p.web_pss, f.web_pss,
                p.web_pss / f.web_pss);
    std::printf("PSS in all (MiB)                          %8.1f %8.1f   %.2f\n", p.ui_pss + p.web_pss,
                f.ui_pss + f.web_pss, (p.ui_pss + p.web_pss) / (f.ui_pss + f.web_pss));
    std::printf("load average after:  %s\n", load_average().c_str());

    DesktopDriver app;
    app.wait_main_page();
    // The page's clock ticks in whole milliseconds, so calls are timed in batches of 100 made one
    // after another; the median is that of the batches' per-call times.
    const auto trip = app.eval(R"(
        const b = window.__LUMIVEX__;
        for (let i = 0; i < 200; i++) await b.invoke('get_config');
        const perCall = [];
        for (let batch = 0; batch < 30; batch++) {
            const s = performance.now();
            for (let i = 0; i < 100; i++) await b.invoke('list_tasks');
            perCall.push((performance.now() - s) / 100);
        }
        perCall.sort((x, y) => x - y);
        return {median: perCall[perCall.length >> 1], best: perCall[0], worst: perCall[perCall.length - 1]};
    )");
    std::printf(
        "bridge round trip of list_tasks (30 x 100 calls): median %.3f ms, best batch %.3f ms, worst %.3f "
        "ms (goal < 1 ms)\n",
        trip.value("median", 0.0), trip.value("best", 0.0), trip.value("worst", 0.0));
    return 0;
}
