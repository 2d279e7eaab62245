/*
 * POSIX tests for spawning children and capturing their output. They cover the system's error text
 * for a file that cannot run, ffmpeg finishing each container file it is interrupted in, only the
 * standard descriptors reaching a child, and run_captured failing cleanly when a reader throws or
 * no thread can start. A replaced global operator new with a per-thread size limit, set through
 * ScopedAllocationLimit, makes large allocations on the test's own thread throw bad_alloc.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg_run.hpp"
#include "platform/child_process.hpp"
#include "platform/line_reader.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "support/no_new_threads.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

// Allocations of this thread at or above a size fail while a limit is set.
namespace {
// Zero means no limit. thread_local keeps the limit away from every other thread.
thread_local std::size_t t_allocation_limit = 0;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // A request of at least the limit throws, which is how the reader test makes capture fail
    // mid-way.
    if (t_allocation_limit != 0 && n >= t_allocation_limit) throw std::bad_alloc();
    // malloc(0) may return null, so a zero-size request asks for one byte instead.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Both deletes free with std::free to match the malloc in operator new above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace lumivex {
namespace {

struct ScopedAllocationLimit {
    explicit ScopedAllocationLimit(std::size_t bytes) { t_allocation_limit = bytes; }
    // The destructor resets the limit to 0, not to any earlier value, so these scopes do not nest.
    ~ScopedAllocationLimit() { t_allocation_limit = 0; }
};

using namespace std::chrono_literals;

SpawnOptions sh(const std::string& script, std::vector<std::string> extra = {}) {
    SpawnOptions o;
    o.program = "/bin/sh";
    // "sh" fills $0, so the extra arguments become $1 onward.
    o.args = {"-c", script, "sh"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    return o;
}

TEST(ChildProcess, ANonExecutableProgramGivesTheSystemText) {
    test::TempDir dir;
    test::write_text(dir / "plain.txt", "not a program");
    SpawnOptions o;
    o.program = (dir / "plain.txt").string();
    auto child = ChildProcess::spawn(o);
    ASSERT_FALSE(child.ok());
    // Running a plain text file fails with EACCES, reported in the "text (os error N)" form.
    EXPECT_EQ(child.error(), "Permission denied (os error 13)");
}

// A file ffprobe reads, by its duration in seconds; -1 when it cannot.
double readable_duration(const std::filesystem::path& file) {
    SpawnOptions o;
    o.program = "ffprobe";
    o.search_path = true;
    o.args = {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()};
    auto run = run_captured(o);
    // A failed run, a nonzero exit or no output all give -1, which the killed MP4 case expects.
    if (!run.ok() || !run->status.success() || run->out.empty()) return -1;
    // stod reads the leading number of the printed duration and stops at the trailing newline.
    return std::stod(run->out);
}

TEST(ChildProcess, AnInterruptedFfmpegFinishesItsFileInEveryContainer) {
    lumivex::test::TempDir dir;
    Runtime runtime;
    // Real-time input, so the recordings are surely cut in the middle; each is cut once it
    // reports a second of media written (a busy machine starts them slowly).
    struct Recording {
        std::string name;
        std::unique_ptr<FfmpegRun> run;
        std::shared_ptr<Latch> second_written = std::make_shared<Latch>();
    };
    std::vector<Recording> runs;
    // Three containers are quit with a grace period, while killed.mp4 is the control case that is
    // killed outright.
    for (const char* name : {"a.mp4", "a.flv", "a.ts", "killed.mp4"}) {
        Recording r{name, nullptr};
        FfmpegRunSpec spec;
        spec.ffmpeg = platform::path_from_utf8(test::real_tool("ffmpeg"));
        // -re paces the lavfi test source at real time over 60 s, so every run is still going when
        // it is ended; -progress pipe:1 feeds on_progress.
        spec.args = {"-hide_banner",
                     "-loglevel",
                     "error",
                     "-nostdin",
                     "-progress",
                     "pipe:1",
                     "-re",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc=size=160x120:rate=25",
                     "-t",
                     "60",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-g",
                     "25",
                     "-y",
                     (dir / name).string()};
        // An out_time_us of 1,000,000 is one second of media written. The latch is shared by
        // pointer, so it outlives this loop's Recording.
        spec.on_progress = [written = r.second_written](const ProgressParser& p) {
            if (p.out_time_us() >= 1'000'000) written->set();
        };
        auto started = FfmpegRun::start(runtime, std::move(spec));
        ASSERT_TRUE(started.ok()) << started.error();
        r.run = std::move(*started);
        runs.push_back(std::move(r));
    }
    for (const Recording& r : runs) EXPECT_TRUE(r.second_written->wait(std::chrono::seconds(60)));
    std::vector<std::thread> enders;
    for (Recording& r : runs) {
        enders.emplace_back([&r, &dir] {
            // The program's own end of a run: killed at once, or given time while it finishes its
            // file.
            if (r.name == "killed.mp4") {
                r.run->kill();
            } else {
                // QuitGrace names the output file and gives two 5 s allowances for finishing it.
                r.run->quit(QuitGrace{dir / r.name, std::chrono::seconds(5), std::chrono::seconds(5)});
            }
            (void)r.run->finish();
        });
    }
    // Each run is ended on its own thread, so the grace periods overlap instead of adding up.
    for (auto& t : enders) t.join();
    for (const Recording& r : runs) {
        const double seconds = readable_duration(dir / r.name);
        if (r.name == "killed.mp4") {
            EXPECT_LT(seconds, 0) << "an MP4 killed outright has no index";  // what the interrupt avoids
        } else {
            EXPECT_GT(seconds, 0.5) << r.name;
        }
    }
    // This waits for the runtime's threads before the runtime and the TempDir go away.
    runtime.join_all();
}

TEST(ChildProcess, OnlyTheStandardDescriptorsReachTheChild) {
    // Descriptors opened without close-on-exec, as libraries do (a socket, a file).
    const int file = ::open("/dev/null", O_RDONLY);
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(sock, 0);
    // In sh -c, $$ is the shell's own pid, so ls lists exactly the descriptors the child holds.
    auto run = run_captured(sh("ls /proc/$$/fd"));
    ::close(file);
    ::close(sock);
    ASSERT_TRUE(run.ok()) << run.error();
    // Only 0, 1 and 2 appear: the file and socket opened above without close-on-exec did not reach
    // the child.
    EXPECT_EQ(run->out, "0\n1\n2\n");
}

TEST(RunCaptured, AReaderThatFailsEndsTheChildAndLeavesNoThreadRunning) {
    // The output grows past what this thread may allocate: its reader throws mid-way.
    const auto run = [] {
        // With a 1 MiB limit, the endless output outgrows what this thread may allocate, so the
        // reader throws and bad_alloc reaches the caller.
        const ScopedAllocationLimit limit(1 << 20);
        return run_captured(sh("while :; do echo 0123456789abcdef0123456789abcdef; done"));
    };
    EXPECT_THROW((void)run(), std::bad_alloc);

    {
        // NoNewThreads makes thread creation fail, so run_captured reports EAGAIN instead of
        // waiting on the sleeping child.
        const test::NoNewThreads no_threads;
        const auto failed = run_captured(sh("echo hi; sleep 30"));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "Resource temporarily unavailable (os error 11)");
    }
}

TEST(Platform, ErrorTextAndPathList) {
    EXPECT_EQ(platform::os_error_text(platform::os_error(13)), "Permission denied (os error 13)");
    // An empty middle entry is kept as an empty string, not dropped.
    EXPECT_EQ(platform::split_path_list("/usr/bin::/bin"),
              (std::vector<std::string>{"/usr/bin", "", "/bin"}));
    // On POSIX, executables have no suffix.
    EXPECT_EQ(platform::executable_suffix(), "");
}

}  // namespace
}  // namespace lumivex
