// One room monitor pass over 200 enabled rooms on the fake live site (all off air, so nothing is
// recorded): the median time of a pass, each room asked once and its entry saved and sent.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "monitor/monitor_check.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_shell.hpp"

namespace {

using namespace lumivex;

void BM_MonitorPass200(benchmark::State& st) {
    const auto dir = std::filesystem::temp_directory_path() / ("lumivex-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    test::FakeLiveSite site;
    ::setenv("LUMIVEX_SITE_ROOT", site.root().c_str(), 1);

    Runtime runtime;
    {
        auto state = AppState::create(std::make_shared<test::WindowlessShell>(), runtime);
        for (int i = 0; i < 200; ++i) {
            const std::string rid = std::to_string(7000000 + i);
            site.set_entry(rid, test::FakeAnswer::json(test::ended_entry_json("昨晚的直播", "主播" + rid)));
            Monitor m;
            m.id = "m" + rid;
            m.webRid = rid;
            m.status = "unknown";
            state->monitors.push_back(m);
        }
        std::vector<double> ms;
        for (auto _ : st) {
            const auto start = std::chrono::steady_clock::now();
            check_monitors(state);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        st.counters["median_pass_ms"] = ms[ms.size() / 2];
        st.counters["room_requests"] =
            static_cast<double>(site.requests_to(test::FakeLiveSite::kEntryPath).size());
    }
    runtime.join_all();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MonitorPass200)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
