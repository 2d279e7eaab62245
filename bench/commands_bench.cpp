// The cost of the general commands through the command table, as the page calls them.
// Figures: the median time per call of list_tasks with a full list (300 records) and of
// save_config to its answer (repairs, an atomic file write with fsync on a task of the runtime,
// the swap in memory).
#include <cstdlib>
#include <filesystem>
#include <future>

#include <benchmark/benchmark.h>

#include "commands/all_commands.hpp"
#include "runtime/runtime.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"

namespace {

using namespace lumivex;

class NullShell : public Shell {
public:
    bool emit(std::string_view, std::string_view) override { return true; }
};

struct Bench {
    Bench() {
        dir = std::filesystem::temp_directory_path() / ("lumivex-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        state = AppState::create(std::make_shared<NullShell>(), runtime);
        table = build_command_table(state);
        for (int i = 0; i < 300; ++i) {
            TaskRecord t = new_task("record", "主播的直播间 " + std::to_string(i));
            t.status = i % 3 ? "done" : "running";
            t.sub = "FLV · 原画";
            t.output = "/home/user/Videos/down/主播_20261215_103000_p" + std::to_string(i) + ".ts";
            t.message = "录制中 · 00:12:34";
            t.speed = "1.01x";
            t.progress = 0.5;
            t.elapsed = 754.25;
            t.size = 123456789;
            t.room = "123456789";
            insert_task(*state, t);
        }
    }
    ~Bench() {
        runtime.join_all();
        std::filesystem::remove_all(dir);
    }

    // To its answer, which a command that writes a file gives from the runtime.
    CommandAnswer call(const std::string& name, std::shared_ptr<const JsonDoc> args) {
        auto answered = std::make_shared<std::promise<CommandAnswer>>();
        CommandCall c{name, std::move(args), Caller::main_page(),
                      [answered](CommandAnswer a) { answered->set_value(std::move(a)); }};
        auto answer = answered->get_future();
        table->invoke(std::move(c));
        return answer.get();
    }

    std::filesystem::path dir;
    Runtime runtime;
    std::shared_ptr<AppState> state;
    std::unique_ptr<CommandTable> table;
};

Bench& bench() {
    static Bench b;
    return b;
}

void BM_ListTasks300(benchmark::State& st) {
    auto args = std::make_shared<JsonDoc>(JsonDoc{Json::object(), {}});
    std::size_t bytes = 0;
    for (auto _ : st) {
        CommandAnswer a = bench().call("list_tasks", args);
        bytes = a.value.size();
        benchmark::DoNotOptimize(a);
    }
    st.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListTasks300)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SaveConfig(benchmark::State& st) {
    auto doc = parse_json_doc(R"({"cfg":{"cookie":"sessionid=abc","quality":"hd","monitorInterval":60}})");
    auto args = std::make_shared<JsonDoc>(std::move(*doc));
    for (auto _ : st) {
        CommandAnswer a = bench().call("save_config", args);
        if (!a.ok) st.SkipWithError(a.value.c_str());
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
