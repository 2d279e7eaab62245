// The room monitor against the fake live site on the loopback, every room off air (so nothing is
// recorded). Figures:
// - a pass over 50, 200 and 1000 enabled rooms beside the floor: the same number of room-entry
//   requests made one after another on one kept-alive connection; the list writes and bytes
//   written per pass, beside the size of the list's file, and the time of that one write alone;
// - add_monitor with 10 and with 1000 rooms listed;
// - list_tasks (300 records) answered on this thread while a 1000-room pass runs: p50, p99, max.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <benchmark/benchmark.h>

#include "commands/all_commands.hpp"
#include "douyin/room_entry.hpp"
#include "douyin/site.hpp"
#include "monitor/monitor_check.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/paths.hpp"
#include "state/task_record.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_shell.hpp"

namespace {

using namespace lumivex;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A data folder, the fake site with `rooms` rooms off air, and a state listing them.
struct Bench {
    explicit Bench(int rooms) {
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        ::setenv("LUMIVEX_SITE_ROOT", site.root().c_str(), 1);
        std::filesystem::create_directories(dir);
        state = AppState::create(std::make_shared<test::WindowlessShell>(), runtime);
        std::vector<Monitor> list;
        for (int i = 0; i < rooms; ++i) {
            const std::string rid = room(i);
            site.set_entry(rid, test::FakeAnswer::json(test::ended_entry_json("昨晚的直播", "主播" + rid)));
            Monitor m;
            m.id = "m" + rid;
            m.webRid = rid;
            m.status = "unknown";
            list.push_back(m);
        }
        state->monitors.assign(std::move(list));
    }
    ~Bench() {
        state.reset();
        runtime.join_all();
        std::filesystem::remove_all(dir);
    }
    static std::string room(int i) { return std::to_string(7000000 + i); }

    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumivex-bench-" + std::to_string(::getpid()));
    test::FakeLiveSite site;
    Runtime runtime;
    std::shared_ptr<AppState> state;
};

void BM_MonitorPass(benchmark::State& st) {
    const int rooms = static_cast<int>(st.range(0));
    Bench b(rooms);
    check_monitors(b.state);  // the guest cookie and the first connection
    StoredFile& file = b.state->monitors.file();
    std::vector<double> pass_ms, floor_ms, write_ms;
    std::uint64_t writes = 0;
    std::uint64_t bytes = 0;
    std::uint64_t passes = 0;
    HttpClient floor_client(b.state->http.options());
    const LiveSite site = live_site();
    for (auto _ : st) {
        const auto writes_before = file.replacements();
        const auto bytes_before = file.bytes_written();
        auto start = Clock::now();
        check_monitors(b.state);
        pass_ms.push_back(ms_since(start));
        writes += file.replacements() - writes_before;
        bytes += file.bytes_written() - bytes_before;
        ++passes;
        start = Clock::now();
        for (int i = 0; i < rooms; ++i) {
            (void)floor_client.get(room_entry_request(site, kDefaultUserAgent, Bench::room(i), "ttwid=x"));
        }
        floor_ms.push_back(ms_since(start));
        start = Clock::now();
        (void)b.state->monitors.save();
        write_ms.push_back(ms_since(start));
    }
    const double pass = percentile(pass_ms, 0.5);
    const double floor = percentile(floor_ms, 0.5);
    st.counters["pass_ms"] = pass;
    st.counters["floor_ms"] = floor;
    st.counters["pass_per_floor"] = pass / floor;
    // The pass's one write of the list (with its flush to disk) on its own.
    st.counters["write_ms"] = percentile(write_ms, 0.5);
    st.counters["writes_per_pass"] = static_cast<double>(writes) / static_cast<double>(passes);
    const double list_bytes = static_cast<double>(std::filesystem::file_size(monitors_path()));
    st.counters["written_per_list_size"] =
        static_cast<double>(bytes) / static_cast<double>(passes) / list_bytes;
}
BENCHMARK(BM_MonitorPass)->Arg(50)->Arg(200)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AddMonitor(benchmark::State& st) {
    Bench b(static_cast<int>(st.range(0)));
    (void)b.state->monitors.save();
    int next = 0;
    std::vector<double> ms;
    for (auto _ : st) {
        NewMonitor request;
        request.input = std::to_string(8000000 + next++);
        const auto start = Clock::now();
        const auto added = add_monitor(b.state, request);
        ms.push_back(ms_since(start));
        if (!added) {
            st.SkipWithError(added.error().c_str());
            break;
        }
    }
    st.counters["add_ms"] = percentile(ms, 0.5);
}
BENCHMARK(BM_AddMonitor)->Arg(10)->Arg(1000)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_ListTasksDuringPass(benchmark::State& st) {
    Bench b(1000);
    for (int i = 0; i < 300; ++i) {
        TaskRecord t = new_task("split", "clip" + std::to_string(i) + ".mp4");
        t.status = i % 3 == 0 ? "running" : "done";
        (void)insert_task(*b.state, t);
    }
    auto table = build_command_table(b.state);
    auto args = std::make_shared<JsonDoc>(JsonDoc{Json::object(), {}});
    std::vector<double> ms;
    for (auto _ : st) {
        auto pass = std::async(std::launch::async, [&] { check_monitors(b.state); });
        while (pass.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            const auto start = Clock::now();
            table->invoke(CommandCall{"list_tasks", args, Caller::main_page(), [](CommandAnswer) {}});
            ms.push_back(ms_since(start));
        }
    }
    st.counters["list_tasks_p50_ms"] = percentile(ms, 0.5);
    st.counters["list_tasks_p99_ms"] = percentile(ms, 0.99);
    st.counters["list_tasks_max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_ListTasksDuringPass)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
