// The desktop program as a whole, under a display (xvfb-run -a ./build/bench/desktop_gui_bench):
// start-up to the main page loaded, memory of the program and its web processes when idle, and
// the round trip of a synchronous command through the bridge, as the page sees it.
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

#include "support/desktop_driver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using lumivex::test::DesktopDriver;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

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

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "desktop_gui_bench needs a display: xvfb-run -a %s\n",
                     "./build/bench/desktop_gui_bench");
        return 1;
    }
    constexpr int kStarts = 5;
    std::vector<double> loaded, answered, script_started, first_frame;
    for (int i = 0; i < kStarts; ++i) {
        const auto start = Clock::now();
        DesktopDriver app;
        if (!app.wait_event("load", "main", "lumivex://app/")) {
            std::fprintf(stderr, "the main page never loaded\n");
            return 1;
        }
        loaded.push_back(ms_since(start));
        app.eval("return await window.__LUMIVEX__.invoke('list_tasks');");
        answered.push_back(ms_since(start));
        // The page marks its first frame; marks count from the start of the navigation.
        const auto marks = app.eval(
            "const at = (n) => performance.getEntriesByName(n)[0]?.startTime ?? -1;"
            "return {script: at('script-start'), frame: at('frame')};");
        script_started.push_back(marks["script"].get<double>());
        first_frame.push_back(marks["frame"].get<double>());
    }
    std::printf("start-up to main page loaded:   median %.0f ms, best %.0f ms (%d starts)\n", median(loaded),
                *std::min_element(loaded.begin(), loaded.end()), kStarts);
    std::printf("start-up to first command answered: median %.0f ms\n", median(answered));
    std::printf("page, median ms after it began to load: its script starts %.1f, first view painted %.1f "
                "(goal under 150)\n",
                median(script_started), median(first_frame));

    DesktopDriver app;
    app.wait_main_page();
    // The same page loaded again by the web process that has shown it once: what is left is the
    // page's own work, without the process's first font and style set-up.
    std::vector<double> again;
    for (int i = 0; i < kStarts; ++i) {
        app.eval("setTimeout(() => location.reload(), 0); return true;");
        app.wait_event("load", "main", "lumivex://app/");
        for (int tries = 0; tries < 100; ++tries) {
            const double frame = app.eval("return performance.getEntriesByName('frame')[0]?.startTime ?? -1;");
            if (frame >= 0) {
                again.push_back(frame);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::printf("the page loaded again in the same web process: first view painted %.1f ms after it began\n",
                median(again));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const TreeMemory m = memory_of_tree(app.pid());
    std::printf("idle RSS: program %.1f MiB, its web processes %.1f MiB (PSS: %.1f + %.1f = %.1f MiB)\n",
                m.own.rss_kib / 1024.0, m.below.rss_kib / 1024.0, m.own.pss_kib / 1024.0,
                m.below.pss_kib / 1024.0, (m.own.pss_kib + m.below.pss_kib) / 1024.0);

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
        "ms\n",
        trip.value("median", 0.0), trip.value("best", 0.0), trip.value("worst", 0.0));
    std::printf("goals: start-up < 1000 ms, round trip < 1 ms\n");
    return 0;
}
