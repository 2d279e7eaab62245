#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/line_reader.hpp"
#include "platform/platform.hpp"
#include "support/no_new_threads.hpp"
#include "support/temp_dir.hpp"

// Allocations of this thread at or above a size fail while a limit is set.
namespace {
thread_local std::size_t t_allocation_limit = 0;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (t_allocation_limit != 0 && n >= t_allocation_limit) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace lumivex {
namespace {

struct ScopedAllocationLimit {
    explicit ScopedAllocationLimit(std::size_t bytes) { t_allocation_limit = bytes; }
    ~ScopedAllocationLimit() { t_allocation_limit = 0; }
};

using namespace std::chrono_literals;

SpawnOptions sh(const std::string& script, std::vector<std::string> extra = {}) {
    SpawnOptions o;
    o.program = "/bin/sh";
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
    EXPECT_EQ(child.error(), "Permission denied (os error 13)");
}

// A file ffprobe reads, by its duration in seconds; -1 when it cannot.
double readable_duration(const std::filesystem::path& file) {
    SpawnOptions o;
    o.program = "ffprobe";
    o.search_path = true;
    o.args = {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()};
    auto run = run_captured(o);
    if (!run.ok() || !run->status.success() || run->out.empty()) return -1;
    return std::stod(run->out);
}

TEST(ChildProcess, AnInterruptedFfmpegFinishesItsFileInEveryContainer) {
    lumivex::test::TempDir dir;
    // Real-time input, so the recordings are surely cut in the middle.
    const auto record = [&](const std::string& name) {
        SpawnOptions o;
        o.program = "ffmpeg";
        o.search_path = true;
        o.hide_window = true;
        o.args = {"-hide_banner",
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
        auto child = ChildProcess::spawn(o);
        EXPECT_TRUE(child.ok()) << child.error();
        return std::move(*child);
    };
    std::vector<std::pair<std::string, std::unique_ptr<ChildProcess>>> runs;
    for (const char* name : {"a.mp4", "a.flv", "a.ts", "killed.mp4"}) runs.emplace_back(name, record(name));
    // Each is cut once it reports a second of media written (a busy machine starts them slowly);
    // the readers go on draining the progress output to its end.
    std::vector<std::thread> readers;
    std::vector<std::unique_ptr<Latch>> second_written;
    for (auto& [name, child] : runs) {
        second_written.push_back(std::make_unique<Latch>());
        readers.emplace_back([out = child->take_stdout(), &written = *second_written.back()] {
            LineReader reader(*out);
            std::string line;
            while (reader.next(line)) {
                if (line.starts_with("out_time_us=") && line != "out_time_us=N/A" &&
                    std::stoll(line.substr(12)) >= 1'000'000) {
                    written.set();
                }
            }
            written.set();
        });
    }
    for (auto& written : second_written) EXPECT_TRUE(written->wait(std::chrono::seconds(60)));
    std::vector<std::thread> enders;
    for (auto& [name, child] : runs) {
        enders.emplace_back([&name, &child] {
            if (name == "killed.mp4") {
                child->kill();
                (void)child->wait();
            } else {
                end_child(*child, std::chrono::seconds(5));
            }
        });
    }
    for (auto& t : enders) t.join();
    for (auto& t : readers) t.join();
    for (auto& [name, child] : runs) {
        const double seconds = readable_duration(dir / name);
        if (name == "killed.mp4") {
            EXPECT_LT(seconds, 0) << "an MP4 killed outright has no index";  // what the interrupt avoids
        } else {
            EXPECT_GT(seconds, 0.5) << name;
        }
    }
}

TEST(ChildProcess, OnlyTheStandardDescriptorsReachTheChild) {
    // Descriptors opened without close-on-exec, as libraries do (a socket, a file).
    const int file = ::open("/dev/null", O_RDONLY);
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(sock, 0);
    auto run = run_captured(sh("ls /proc/$$/fd"));
    ::close(file);
    ::close(sock);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "0\n1\n2\n");
}

TEST(RunCaptured, AReaderThatFailsEndsTheChildAndLeavesNoThreadRunning) {
    // The output grows past what this thread may allocate: its reader throws mid-way.
    const auto run = [] {
        const ScopedAllocationLimit limit(1 << 20);
        return run_captured(sh("while :; do echo 0123456789abcdef0123456789abcdef; done"));
    };
    EXPECT_THROW((void)run(), std::bad_alloc);

    {
        const test::NoNewThreads no_threads;
        const auto failed = run_captured(sh("echo hi; sleep 30"));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "Resource temporarily unavailable (os error 11)");
    }
}

TEST(Platform, ErrorTextAndPathList) {
    EXPECT_EQ(platform::os_error_text(platform::os_error(13)), "Permission denied (os error 13)");
    EXPECT_EQ(platform::split_path_list("/usr/bin::/bin"),
              (std::vector<std::string>{"/usr/bin", "", "/bin"}));
    EXPECT_EQ(platform::executable_suffix(), "");
}

}  // namespace
}  // namespace lumivex
