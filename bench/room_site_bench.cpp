// resolve_room through the command table against the fake live site on the loopback, as the
// page calls it: 200 calls of a bare room number (the guest cookie is fetched on the first).
// Figures: the median latency of one call, and the TCP connections the server saw for all of
// them (connections should be reused, so far fewer than calls).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include <benchmark/benchmark.h>

#include "commands/all_commands.hpp"
#include "runtime/runtime.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_shell.hpp"

namespace {

using namespace lumivex;

CommandAnswer call(CommandTable& table, const std::string& name, std::shared_ptr<const JsonDoc> args) {
    std::promise<CommandAnswer> answered;
    auto future = answered.get_future();
    table.invoke(CommandCall{name, std::move(args), Caller::main_page(),
                             [&answered](CommandAnswer a) { answered.set_value(std::move(a)); }});
    return future.get();
}

void BM_ResolveRoom(benchmark::State& st) {
    const auto dir = std::filesystem::temp_directory_path() / ("lumivex-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);

    test::FakeLiveSite site;
    ::setenv("LUMIVEX_SITE_ROOT", site.root().c_str(), 1);
    site.set_entry("123456", test::FakeAnswer::json(
                                 test::live_entry_json("晚上好，今天上新", "小店主播",
                                                       {{"origin", "https://pull.example/live/s_or.flv"},
                                                        {"FULL_HD1", "https://pull.example/live/s_uhd.flv"},
                                                        {"HD1", "https://pull.example/live/s_hd.flv"},
                                                        {"SD1", "https://pull.example/live/s_sd.flv"}})));

    Runtime runtime;
    {
        auto state = AppState::create(std::make_shared<test::WindowlessShell>(), runtime);
        auto table = build_command_table(state);
        auto args = std::make_shared<JsonDoc>(JsonDoc{Json{{"input", "123456"}}, {}});

        std::vector<double> ms;
        for (auto _ : st) {
            const auto start = std::chrono::steady_clock::now();
            const CommandAnswer a = call(*table, "resolve_room", args);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!a.ok) {
                st.SkipWithError(a.value.c_str());
                break;
            }
        }
        if (!ms.empty()) {
            std::sort(ms.begin(), ms.end());
            st.counters["median_ms"] = ms[ms.size() / 2];
            st.counters["calls"] = static_cast<double>(ms.size());
            st.counters["connections"] = static_cast<double>(site.connection_count());
        }
        runtime.join_all();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ResolveRoom)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
