#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg_run.hpp"
#include "platform/child_process.hpp"
#include "platform/line_reader.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "runtime/wake_signal.hpp"
#include "support/fake_tool.hpp"
#include "support/process_alive.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

// Runs of the fake tool, each from a folder of its own.
class FakeChild : public ::testing::Test {
protected:
    SpawnOptions tool(std::string_view script) {
        SpawnOptions o;
        o.program = platform::path_text(test::install_fake_tool(dir_.path(), "tool", script));
        return o;
    }

    test::TempDir dir_;
};

TEST_F(FakeChild, PassesEachArgumentWholeAndReportsTheExitCode) {
    // What command-line quoting gets wrong: blanks, quotes, backslashes before a quote or at the
    // end, empty arguments, text outside the ANSI code page, and what a shell would expand.
    const std::vector<std::string> args = {
        "a b",
        "直播 间",
        "",
        "say \"hi\"",
        "\"",
        "back\\slash",
        "end\\",
        "end two\\\\",
        "q\\\"uote",
        "\\\\server\\share\\",
        "tab\there",
        "$HOME",
        "%PATH%",
        "*",
        "a&b|c<d>e^f",
        "",
    };
    // The program's own path has a blank and Chinese text too.
    const fs::path folder = dir_ / "工具 目录";
    fs::create_directory(folder);
    SpawnOptions o;
    o.program =
        platform::path_text(test::install_fake_tool(folder, "fake tool", "args\nerr oops\\n\nexit 3\n"));
    o.args = args;
    auto run = run_captured(o);
    ASSERT_TRUE(run.ok()) << run.error();
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    EXPECT_EQ(run->out, expected);
    EXPECT_EQ(run->err, "oops\n");
    EXPECT_EQ(run->status.code, 3);
}

TEST_F(FakeChild, StdinIsTheNullDeviceUnlessPiped) {
    auto run = run_captured(tool("stdin\nout done\\n\n"));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "done\n");

    SpawnOptions o = tool("stdin\nout done\\n\n");
    o.pipe_stdin = true;
    auto child = ChildProcess::spawn(o);
    ASSERT_TRUE(child.ok()) << child.error();
    {
        auto in = (*child)->take_stdin();
        ASSERT_TRUE(in);
        EXPECT_TRUE(in->write_all("hello\r\nthere"));
    }
    auto out = (*child)->take_stdout();
    std::string got;
    char buf[256];
    long n;
    while ((n = out->read(buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got,
              "hello\r\nthere"
              "done\n");
    EXPECT_EQ((*child)->wait()->code, 0);
}

TEST_F(FakeChild, AGivenEnvironmentIsTheWholeEnvironment) {
    const test::ScopedEnv inherited("LUMIVEX_INHERITED", "from here");
    SpawnOptions o = tool("env LUMIVEX_GIVEN\nenv LUMIVEX_INHERITED\nenv LUMIVEX_OTHER\n");
    auto run = run_captured(o);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "(unset)\nfrom here\n(unset)\n");

    o.environment = std::vector<std::string>{"LUMIVEX_GIVEN=直播 间=1", "LUMIVEX_OTHER=2"};
    run = run_captured(o);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "直播 间=1\n(unset)\n2\n");
}

TEST_F(FakeChild, AMissingProgramGivesTheSystemText) {
    SpawnOptions o;
    o.program = platform::path_text(dir_ / "ffmpeg");
    auto child = ChildProcess::spawn(o);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), platform::os_error_text(platform::os_error(2)));  // file not found, both ways
}

TEST_F(FakeChild, ABareNameIsLookedUpOnPathAlone) {
    const fs::path on_path = dir_ / "on path";
    const fs::path current = dir_ / "current";
    fs::create_directories(on_path);
    fs::create_directories(current);
    test::install_fake_tool(on_path, "lumivex-probe", "out from PATH\n");
    // One of the same name in the current folder must not be picked up.
    test::install_fake_tool(current, "lumivex-probe", "out from the current folder\n");
    const auto old_path = platform::env_text("PATH");
    const test::ScopedEnv path("PATH", platform::path_text(on_path) + kPathSeparator + old_path.value_or(""));
    const fs::path old_current = fs::current_path();
    fs::current_path(current);
    SpawnOptions o;
    o.program = "lumivex-probe";
    o.search_path = true;
    auto run = run_captured(o);
    o.program = "lumivex-not-anywhere";
    auto missing = run_captured(o);
    fs::current_path(old_current);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "from PATH");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), platform::os_error_text(platform::os_error(2)));
}

TEST_F(FakeChild, LargeOutputOnBothPipesDoesNotStall) {
    // Far more than a pipe holds on standard error before anything on standard output.
    auto run =
        run_captured(tool("repeat 5000 err 0123456789abcdef0123456789abcdef0123456789\\n\n"
                          "repeat 5000 out line\\n\n"));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(std::count(run->out.begin(), run->out.end(), '\n'), 5000);
    EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 5000);
}

TEST_F(FakeChild, AProcessTheChildLeavesHoldingItsPipesDoesNotHoldTheCapture) {
    // The helper keeps both pipes open for a minute after the tool has ended (Wine's desktop
    // process does so with the standard error of a program that starts it).
    const fs::path holder_pid = dir_ / "holder.pid";
    auto run = run_captured(
        tool("out before\\n\nkeep-open " + platform::path_text(holder_pid) + "\nerr after\\n\nexit 3\n"));
    const int holder = test::wait_for_pid(holder_pid);
    ASSERT_GT(holder, 0);
    EXPECT_FALSE(fs::exists(fs::path(holder_pid) += ".released"));
    test::end_process(holder);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "before\n");
    EXPECT_EQ(run->err, "after\n");
    EXPECT_EQ(run->status.code, 3);
}

TEST_F(FakeChild, KillEndsItWithANegativeCodeAndTheExitIsAnEventAmongOthers) {
    auto child = ChildProcess::spawn(tool("sleep 30000\n"));
    ASSERT_TRUE(child.ok()) << child.error();
    WakeSignal stop;
    EXPECT_EQ(wait_any({&(*child)->exited(), &stop}, 50ms), std::nullopt);
    stop.wake();
    EXPECT_EQ(wait_any({&(*child)->exited(), &stop}), 1u);
    (*child)->kill();
    EXPECT_EQ(wait_any({&(*child)->exited(), &stop}, 5s), 0u);
    auto status = (*child)->wait();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->code, -9);  // as SIGKILL reads; Windows reports a kill the same way
    (*child)->kill();             // after the reap this must not reach anything
}

TEST_F(FakeChild, AnInterruptedHiddenChildFinishesOnItsOwn) {
    // Without the quit key a Windows child is sent a console break, which only a program with a
    // console can send; Wine gives none to a program started without one.
    for (const bool quit_key : {true, false}) {
        SCOPED_TRACE(quit_key ? "the quit key" : "a console break");
        SpawnOptions o = tool("on-interrupt 0\nout ready\\n\nsleep 30000\n");
        o.hide_window = true;
        o.quit_key = quit_key;
        auto child = ChildProcess::spawn(o);
        ASSERT_TRUE(child.ok()) << child.error();
        auto out = (*child)->take_stdout();
        LineReader reader(*out);
        std::string line;
        ASSERT_TRUE(reader.next(line));
        ASSERT_EQ(line, "ready");  // it takes interrupts from now on
        if (!(*child)->interrupt()) {
#ifdef _WIN32
            if (!quit_key) GTEST_SKIP() << "Wine gives a program started without a console no console break to send";
#endif
            FAIL() << "the interrupt was not delivered";
        }
        EXPECT_EQ(wait_any({&(*child)->exited()}, 20s), 0u);  // it ends on its own, soon
        EXPECT_TRUE(reader.next(line));
        EXPECT_EQ(line, "interrupted");
        auto status = (*child)->wait();
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(status->code, 0);  // ended on its own, not killed
    }
}

#ifdef _WIN32
TEST_F(FakeChild, AQuitGivesAChildThatIgnoresItsKeyItsGrace) {
    // A child that ends by itself a moment after the stop (as ffmpeg does after a console close,
    // whatever became of the key) is not killed at once.
    Runtime runtime;
    FfmpegRunSpec spec;
    spec.ffmpeg = platform::path_from_utf8(tool("out ready\\n\nsleep 400\nexit 3\n").program);
    auto run = FfmpegRun::start(runtime, std::move(spec));
    ASSERT_TRUE(run.ok()) << run.error();
    (*run)->quit(QuitGrace{dir_.path() / "never-written", 20s, 20s});
    auto status = (*run)->finish();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->code, 3);
    runtime.join_all();
}
#endif

TEST_F(FakeChild, DroppingARunningChildKillsItButAnUnownedOneRuns) {
    const fs::path pid_file = dir_ / "pid";
    int pid;
    {
        auto child = ChildProcess::spawn(tool(test::pid_line(pid_file) + "sleep 30000\n"));
        ASSERT_TRUE(child.ok()) << child.error();
        pid = test::wait_for_pid(pid_file);
        EXPECT_EQ(pid, (*child)->pid());
        EXPECT_TRUE(test::process_alive(pid));
    }
    EXPECT_FALSE(test::process_alive(pid));

    fs::remove(pid_file);
    SpawnOptions o = tool(test::pid_line(pid_file) + "sleep 1000\n");
    o.kill_on_drop = false;
    {
        auto child = ChildProcess::spawn(o);
        ASSERT_TRUE(child.ok()) << child.error();
        pid = test::wait_for_pid(pid_file);
    }
    EXPECT_TRUE(test::process_alive(pid));
}

TEST_F(FakeChild, AChildOutlivesTheThreadThatStartedIt) {
    // A child asks to be killed when its parent ends; that must be the program, not the task.
    std::unique_ptr<ChildProcess> child;
    const SpawnOptions o = tool("sleep 30000\n");
    std::thread([&] {
        auto spawned = ChildProcess::spawn(o);
        if (spawned.ok()) child = std::move(*spawned);
    }).join();
    ASSERT_TRUE(child);
    EXPECT_EQ(wait_any({&child->exited()}, 300ms), std::nullopt);
}

TEST_F(FakeChild, LineReaderSplitsAtLfDropsCrBeforeItAndKeepsALastLineWithoutLf) {
    // Long lines cross the 8192-byte buffer.
    auto child =
        ChildProcess::spawn(tool("out a=1\\r\\n\\nb = 2\\r\\r\\n\nrepeat 20000 out x\nout \\nlast\n"));
    ASSERT_TRUE(child.ok()) << child.error();
    auto out = (*child)->take_stdout();
    LineReader reader(*out);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a=1", "", "b = 2\r", std::string(20000, 'x'), "last"}));
    EXPECT_FALSE(reader.failed());

    // With a bound a line keeps its end, from a character's start.
    child = ChildProcess::spawn(tool("repeat 20000 out x\nrepeat 20 out \xc3\xa9\nout \\nend\\n\n"));
    ASSERT_TRUE(child.ok()) << child.error();
    out = (*child)->take_stdout();
    LineReader bounded(*out, 11);
    lines.clear();
    while (bounded.next(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "end"}));
}

}  // namespace
}  // namespace lumivex
