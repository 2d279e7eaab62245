#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/line_reader.hpp"
#include "platform/platform.hpp"
#include "runtime/wake_signal.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

using namespace std::chrono_literals;

SpawnOptions sh(const std::string& script, std::vector<std::string> extra = {}) {
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", script, "sh"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    return o;
}

TEST(ChildProcess, PassesEachArgumentWholeAndReportsTheExitCode) {
    auto run =
        run_captured(sh("printf '%s|' \"$@\"; echo oops >&2; exit 3", {"a b", "直播 间", "$HOME", ""}));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "a b|直播 间|$HOME||");
    EXPECT_EQ(run->err, "oops\n");
    EXPECT_EQ(run->status.code, 3);
}

TEST(ChildProcess, StdinIsTheNullDevice) {
    auto run = run_captured(sh("cat; echo done"));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->out, "done\n");
}

TEST(ChildProcess, AMissingOrNonExecutableProgramGivesTheSystemText) {
    SpawnOptions o;
    o.program = "/nonexistent/ffmpeg";
    auto child = ChildProcess::spawn(o);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), "No such file or directory (os error 2)");

    test::TempDir dir;
    test::write_text(dir / "plain.txt", "not a program");
    o.program = (dir / "plain.txt").string();
    child = ChildProcess::spawn(o);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), "Permission denied (os error 13)");
}

TEST(ChildProcess, LargeOutputOnBothPipesDoesNotStall) {
    auto run =
        run_captured(sh("i=0; while [ $i -lt 2000 ]; do echo line$i; echo err$i >&2; i=$((i+1)); done"));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(std::count(run->out.begin(), run->out.end(), '\n'), 2000);
    EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 2000);
}

TEST(ChildProcess, KillEndsItAndTheExitIsAnEventAmongOthers) {
    auto child = ChildProcess::spawn(sh("sleep 30"));
    ASSERT_TRUE(child.ok());
    WakeSignal stop;
    EXPECT_EQ(wait_any({&(*child)->exited(), &stop}, 50ms), std::nullopt);
    stop.wake();
    EXPECT_EQ(wait_any({&(*child)->exited(), &stop}), 1u);
    (*child)->kill();
    EXPECT_EQ(wait_any({&(*child)->exited(), &stop}, 5s), 0u);
    auto status = (*child)->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, -SIGKILL);
    (*child)->kill();  // after the reap this must not signal anything
}

TEST(ChildProcess, DroppingARunningChildKillsIt) {
    int pid;
    {
        auto child = ChildProcess::spawn(sh("sleep 30"));
        ASSERT_TRUE(child.ok());
        pid = (*child)->pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);  // reaped: the pid is gone
}

TEST(LineReader, SplitsAtLfDropsCrBeforeItAndKeepsALastLineWithoutLf) {
    // Long lines cross the 8192-byte buffer.
    const std::string long_line(20000, 'x');
    auto child = ChildProcess::spawn(sh("printf 'a=1\\r\\n\\nb = 2\\r\\r\\n%s\\nlast' \"$1\"", {long_line}));
    ASSERT_TRUE(child.ok());
    auto out = (*child)->take_stdout();
    LineReader reader(*out);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a=1", "", "b = 2\r", long_line, "last"}));
    EXPECT_FALSE(reader.failed());
}

TEST(Platform, ErrorTextAndPathList) {
    EXPECT_EQ(platform::os_error_text(13), "Permission denied (os error 13)");
    EXPECT_EQ(platform::split_path_list("/usr/bin::/bin"),
              (std::vector<std::string>{"/usr/bin", "", "/bin"}));
    EXPECT_EQ(platform::executable_suffix(), "");
}

}  // namespace
}  // namespace lumivex
