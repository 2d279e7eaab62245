// The cost of running ffmpeg through the job runner and the file-job commands, beside ffmpeg
// itself. Figures:
//  - BM_ProgressLines: parsing ffmpeg's progress output, with the heap allocations per line
//    (the goal is none beyond the line buffer, which the reader reuses);
//  - then, for a split into 4 pieces and a remux of a 60-second clip (made here with lavfi):
//    wall-clock and CPU time (this process plus its children) of the same ffmpeg run through
//    run_ffmpeg_job and bare, and of the whole split/transcode command beside the bare ffprobe
//    and ffmpeg runs it makes; medians of 15 rounds, and their ratios (goal: at most 1.02).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/all_commands.hpp"
#include "ffmpeg/job_runner.hpp"
#include "ffmpeg/split.hpp"
#include "ffmpeg/transcode.hpp"
#include "json/json_writer.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"

namespace {

// Incremented by every call to the replaced operator new on any thread; BM_ProgressLines reads the
// difference across its loop, so the relaxed order is enough because only the total matters.
std::atomic<std::size_t> g_allocations{0};

}  // namespace

// The replaced pair below is malloc/free by design; GCC would flag free() on new'd memory.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    // Counted before malloc, so a failed request also counts; a zero-byte request is turned into
    // one byte so that a usable non-null pointer comes back.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both deletes hand memory straight to free, matching the malloc in operator new; the sized form
// ignores its size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lumivex;
namespace fs = std::filesystem;

// One block as ffmpeg 5 writes it with -progress.
const std::vector<std::string> kBlock = {
    "frame=1500",           "fps=0.00",
    "stream_0_0_q=-1.0",    "bitrate=1234.5kbits/s",
    "total_size=9256960",   "out_time_us=60000000",
    "out_time_ms=60000000", "out_time=00:01:00.000000",
    "dup_frames=0",         "drop_frames=0",
    "speed=1.23e+03x",      "progress=continue",
};

// Each iteration feeds the twelve lines of kBlock, so after 100 iterations lines is 1200, and 6
// allocations in that span would give allocs_per_line 0.005. The count covers the whole process
// between the two loads, not only the parser.
void BM_ProgressLines(benchmark::State& st) {
    ProgressParser parser(120);
    std::size_t lines = 0;
    const std::size_t before = g_allocations.load();
    for (auto _ : st) {
        for (const std::string& l : kBlock) benchmark::DoNotOptimize(parser.feed(l));
        lines += kBlock.size();
    }
    st.counters["allocs_per_line"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(lines);
    st.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK(BM_ProgressLines);

// Counts the final statuses of jobs, so a command's run can be awaited.
class WaitingShell : public Shell {
public:
    // Counts each task:update whose payload contains the status done or failed spelled exactly as
    // compact JSON; any other event or status leaves the count alone.
    bool emit(std::string_view event, std::string_view payload) override {
        if (event == "task:update" && (payload.find("\"status\":\"done\"") != std::string_view::npos ||
                                       payload.find("\"status\":\"failed\"") != std::string_view::npos)) {
            std::lock_guard lock(mu_);
            ++finished_;
            cv_.notify_all();
        }
        return true;
    }
    // The count only grows, so a caller waits for the running total of finished jobs, not for this
    // job alone; through_command passes ++jobs for this reason.
    void wait_finished(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return finished_ >= n; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t finished_ = 0;
};

struct Cost {
    double wall = 0;
    double cpu = 0;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// RUSAGE_CHILDREN holds only children already waited for, so an ffmpeg still running at the second
// reading adds nothing to the difference.
double cpu_now() {
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

// prepare runs before both clocks start, so clearing the output folder is left out of the figures.
Cost measure(const std::function<void()>& prepare, const std::function<void()>& run) {
    prepare();
    const double cpu0 = cpu_now();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), cpu_now() - cpu0};
}

// Takes the upper middle on even sizes and needs a non-empty vector; with 15 rounds it is the
// eighth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A failed run is only reported; its time still enters the figures.
void run_bare(const std::string& program, const std::vector<std::string>& args) {
    SpawnOptions o;
    o.program = program;
    o.args = args;
    auto r = run_captured(o);
    if (!r.ok() || !r->status.success()) std::fprintf(stderr, "bare %s failed\n", program.c_str());
}

struct Comparison {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> ours;
    std::function<void()> bare;
};

// The ratios are ours over bare: 1020 ms against 1000 ms prints 1.020.
void compare(const Comparison& c, int rounds) {
    std::vector<double> ours_wall, ours_cpu, bare_wall, bare_cpu;
    for (int i = 0; i < rounds; ++i) {
        // Taking turns at going first, so that drifts of the machine hit both sides alike.
        Cost b, o;
        if (i % 2 == 0) {
            b = measure(c.prepare, c.bare);
            o = measure(c.prepare, c.ours);
        } else {
            o = measure(c.prepare, c.ours);
            b = measure(c.prepare, c.bare);
        }
        bare_wall.push_back(b.wall);
        bare_cpu.push_back(b.cpu);
        ours_wall.push_back(o.wall);
        ours_cpu.push_back(o.cpu);
    }
    const double bw = median(bare_wall), bc = median(bare_cpu), ow = median(ours_wall), oc = median(ours_cpu);
    std::printf(
        "%-34s wall %8.1f ms vs bare %8.1f ms  ratio %.3f   cpu %8.1f ms vs bare %8.1f ms  ratio %.3f\n",
        c.name, ow * 1e3, bw * 1e3, ow / bw, oc * 1e3, bc * 1e3, oc / bc);
}

void compare_jobs() {
    // The process id keeps folders of runs at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("lumivex-jobs-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const std::string clip = (dir / "clip60.mp4").string();
    std::printf("making a 60-second 1280x720 clip...\n");
    // A keyframe every 50 frames at 25 fps is one every 2 seconds, so the split points fall near
    // keyframes.
    run_bare("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                                 "-f",           "lavfi",     "-i",    "testsrc=size=1280x720:rate=25",
                                 "-f",           "lavfi",     "-i",    "sine=frequency=440",
                                 "-t",           "60",        "-c:v",  "libx264",
                                 "-preset",      "ultrafast", "-g",    "50",
                                 "-pix_fmt",     "yuv420p",   "-c:a",  "aac",
                                 "-shortest",    clip});

    Runtime runtime;
    auto shell = std::make_shared<WaitingShell>();
    auto state = AppState::create(shell, runtime);
    auto table = build_command_table(state);
    std::size_t jobs = 0;
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    const std::string ffprobe = "/usr/bin/ffprobe";
    const std::vector<std::string> probe_args = {"-v",           "error",         "-of", "json",
                                                 "-show_format", "-show_streams", clip};

    SplitOptions split;
    split.input = clip;
    split.outDir = (dir / "pieces").string();
    split.pieceCount = 4;
    // The duration 60.0 is passed straight in, so the runner rows make no probe; the command rows
    // do, which is why their bare side adds an ffprobe run.
    const JobPlan split_plan = plan_split(split, 60.0, dir / "pieces");
    TranscodeOptions remux;
    remux.input = clip;
    remux.output = (dir / "remux.mp4").string();
    remux.mode = "remux";
    remux.deleteSource = false;
    const JobPlan remux_plan = plan_transcode(remux);

    // Runs as prepare before every measured run, so each run writes into an empty pieces folder
    // and finds no earlier remux.mp4.
    auto clean = [&] {
        fs::remove_all(dir / "pieces");
        fs::create_directories(dir / "pieces");
        fs::remove(dir / "remux.mp4");
    };
    // The task is inserted as running before the job runs, and join_all waits for work the job put
    // on the runtime, so the timed span ends only when all of it is done.
    auto through_runner = [&](const JobPlan& plan) {
        TaskRecord t = new_task("split", "clip60.mp4");
        t.status = "running";
        const std::string id = insert_task(*state, t).id;
        (void)run_ffmpeg_job(state, id, ffmpeg, plan.args, platform::path_from_utf8(plan.output), plan.total,
                             std::make_shared<WakeSignal>());
        runtime.join_all();
    };
    // The answer callback only reports failure; completion is taken from the shell's count of
    // final statuses, then join_all drains what is left on the runtime.
    auto through_command = [&](const std::string& name, const std::string& opts) {
        auto doc = parse_json_doc("{\"opts\":" + opts + "}");
        CommandCall c{name, std::make_shared<JsonDoc>(std::move(*doc)), Caller::main_page(),
                      [](CommandAnswer a) {
                          if (!a.ok) std::fprintf(stderr, "command failed: %s\n", a.value.c_str());
                      }};
        table->invoke(std::move(c));
        shell->wait_finished(++jobs);
        runtime.join_all();
    };
    // json_quote escapes the paths so that a folder name with quotes or backslashes still gives
    // valid options.
    const std::string split_opts =
        "{\"input\":" + json_quote(clip) + ",\"outDir\":" + json_quote(split.outDir) + ",\"pieceCount\":4}";
    const std::string remux_opts = "{\"input\":" + json_quote(clip) +
                                   ",\"output\":" + json_quote(remux.output) +
                                   ",\"mode\":\"remux\",\"deleteSource\":false}";

    // An odd count, so the median is one measured round.
    const int rounds = 15;
    compare({"split, run_ffmpeg_job vs ffmpeg", clean, [&] { through_runner(split_plan); },
             [&] { run_bare(ffmpeg, split_plan.args); }},
            rounds);
    compare({"remux, run_ffmpeg_job vs ffmpeg", clean, [&] { through_runner(remux_plan); },
             [&] { run_bare(ffmpeg, remux_plan.args); }},
            rounds);
    compare({"split command vs ffprobe+ffmpeg", clean, [&] { through_command("split", split_opts); },
             [&] {
                 run_bare(ffprobe, probe_args);
                 run_bare(ffmpeg, split_plan.args);
             }},
            rounds);
    compare({"transcode command vs ffprobe+ffmpeg", clean, [&] { through_command("transcode", remux_opts); },
             [&] {
                 run_bare(ffprobe, probe_args);
                 run_bare(ffmpeg, remux_plan.args);
             }},
            rounds);
    // The runtime is drained and the table and state dropped before the folder is removed, so
    // nothing writes into it afterwards.
    runtime.join_all();
    table.reset();
    state.reset();
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the registered benchmarks, whatever filter was given on the command line.
    compare_jobs();
    return 0;
}
