// The desktop program's start-up, main window and exit path, on a fake shell with pretend windows.
#include <gtest/gtest.h>

#include <thread>

#include "lib/app.hpp"
#include "lib/identity.hpp"
#include "lib/main_window.hpp"
#include "lib/setup.hpp"
#include "lib/shutdown.hpp"
#include "runtime/clock.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

class ProgramLifecycle : public test::StateFixture {
protected:
    // The App is built on the first call and given the fixture's state, so every later call in the
    // same test returns that one App.
    App& app() {
        if (!app_) {
            app_ = std::make_unique<App>(shell_, runtime_);
            app_->manage(state_ptr());
        }
        return *app_;
    }

    std::unique_ptr<App> app_;
};

TEST(TempCleanUp, AnEntryGoesWhenMoreThanAnHourOldOrDatedAhead) {
    const auto now = fs::file_time_type::clock::now();
    using secs = std::chrono::duration<double>;
    const struct {
        double age;  // seconds before now; negative: after it
        bool removed;
    } cases[] = {{0, false},   {1, false},    {3600, false}, {3600.5, false}, {3600.9999999, false},
                 {3601, true}, {86400, true}, {-60, true},   {-0.001, true}};
    for (const auto& c : cases) {
        // The age in seconds is converted to the file clock's duration and subtracted from now, so
        // a negative age gives a time ahead.
        const auto written = now - std::chrono::duration_cast<fs::file_time_type::duration>(secs(c.age));
        EXPECT_EQ(temp_entry_expired(written, now), c.removed) << c.age;
    }
}

TEST(TempCleanUp, RemovesOldFilesAndFoldersButNothingBehindALink) {
    TempDir dir;
    TempDir outside;
    const auto now = fs::file_time_type::clock::now();
    auto aged = [&](const fs::path& p, std::chrono::seconds age) { test::set_write_time(p, now - age); };
    test::write_text(dir / "fresh.ts", "x");
    aged(dir / "fresh.ts", 3600s);
    test::write_text(dir / "old.ts", "x");
    aged(dir / "old.ts", 3601s);
    test::write_text(dir / "ahead.ts", "x");
    aged(dir / "ahead.ts", -60s);
    fs::create_directories(dir / "old_dir" / "inner");
    test::write_text(dir / "old_dir" / "inner" / "a.ts", "x");
    // Only the folder's own time is aged; its inner file is fresh, yet the whole folder must go.
    aged(dir / "old_dir", 7200s);
    // A link to a folder elsewhere goes by that folder's age; only the link is removed.
    test::write_text(outside / "keep.ts", "x");
    // The target is two hours old, so the link pointing at it qualifies for removal.
    aged(outside.path(), 7200s);
    std::error_code no_link;
    // The error_code form reports a failure to make the link without throwing, so the rest of the
    // test still runs.
    fs::create_directory_symlink(outside.path(), dir / "link", no_link);
#ifndef _WIN32
    ASSERT_FALSE(no_link) << no_link.message();
#endif  // Windows makes links only with a privilege, Wine not at all: then there is none to test

    clean_temp_dir(dir.path(), now);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    // Only fresh.ts remains: the old file, the one dated ahead, the old folder and the link are
    // all gone.
    EXPECT_EQ(left, std::vector<std::string>{"fresh.ts"});
    // Removing the link must not touch what it points to.
    EXPECT_TRUE(fs::exists(outside / "keep.ts"));

    clean_temp_dir(dir / "no_such_folder", now);  // cannot be listed: nothing happens
    // The skip comes after the checks, so they still count where no link could be made.
    if (no_link) GTEST_SKIP() << "no symbolic links here (Wine makes none): a linked folder is untested";
}

TEST(MainWindowTitle, DropsOneTrailingPointZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"7.3.0", "Lumivex v7.3"}, {"7.3.10", "Lumivex v7.3.10"}, {"7.0.0", "Lumivex v7.0"},
        {"7", "Lumivex v7"},       {".0", "Lumivex v"},           {"0", "Lumivex v0"}};
    for (const auto& [version, title] : cases) EXPECT_EQ(main_window_title(version), title) << version;
    EXPECT_EQ(app_version(), "7.3.0");
}

TEST_F(ProgramLifecycle, TheMainWindowIsBuiltOnceAndBroughtToTheFrontOnEveryCall) {
    App& shared = app();
    std::vector<std::thread> callers;
    // Four threads open the main window on the same App at the same time.
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { EXPECT_TRUE(open_main_window(shared)); });
    for (auto& t : callers) t.join();
    const std::optional<WindowSpec> spec = shell_->spec("main");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->url, "index.html");
    EXPECT_EQ(spec->role, WindowRole::main_page());
    EXPECT_EQ(spec->title, "Lumivex v7.3");
    EXPECT_EQ(spec->width, 1240);
    EXPECT_EQ(spec->height, 800);
    EXPECT_EQ(spec->min_width, 1040);
    EXPECT_EQ(spec->min_height, 660);
    EXPECT_FALSE(spec->position);  // centred
    EXPECT_TRUE(spec->visible);
    EXPECT_TRUE(spec->init_script.empty());
    // One build, first, whoever came first; a caller that came while it was being built finds
    // no window yet to raise, the others raise it.
    const auto calls = shell_->calls();
    EXPECT_EQ(calls.front(), "build:main");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "build:main"), 1);
    // Every call once the window stands raises it.
    EXPECT_TRUE(open_main_window(shared));
    const auto after = shell_->calls();
    // The extra call adds exactly three shell calls, in this order.
    ASSERT_EQ(after.size(), calls.size() + 3);
    EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
              (std::vector<std::string>{"show:main", "unminimize:main", "focus:main"}));
}

TEST_F(ProgramLifecycle, AFailedBuildIsNotTriedAgain) {
    shell_->fail_builds("no display");
    const Status first = open_main_window(app());
    ASSERT_FALSE(first);
    // The shell's reason is appended to a fixed prefix.
    EXPECT_EQ(first.error(), "打开主界面失败：no display");
    // The second call reports success without building again: only one build is recorded.
    EXPECT_TRUE(open_main_window(app()));
    EXPECT_EQ(shell_->calls(), std::vector<std::string>{"build:main"});
}

TEST_F(ProgramLifecycle, SetupRegistersTheStateBeforeTheMainWindowIsOpened) {
    App fresh(shell_, runtime_);
    // Before setup_app, the App holds neither state nor commands.
    EXPECT_EQ(fresh.state(), nullptr);
    EXPECT_EQ(fresh.commands(), nullptr);
    setup_app(fresh);
    ASSERT_NE(fresh.state(), nullptr);
    ASSERT_NE(fresh.commands(), nullptr);
    // The main window task builds the window, then starts the monitor loop, which runs until the
    // shutdown.
    for (int i = 0; i < 1000 && !shell_->spec("main"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(shell_->spec("main"));
    // Setting shutting_down lets the monitor loop end, so join_all can return.
    fresh.state()->shutting_down.set();
    runtime_.join_all();
    // A second registration keeps the first state.
    const auto first = fresh.state();
    // manage returns the state in effect, which stays the first one.
    EXPECT_EQ(fresh.manage(AppState::create(shell_, runtime_)), first);
}

TEST_F(ProgramLifecycle, ClosingTheMainWindowBeginsTheShutdownAndClosesTheOthers) {
    for (const char* label : {"main", "login", "prod_123456"}) shell_->add_window(label);
    // Neither a close request for another window nor a Destroyed event for main may start the
    // shutdown.
    on_main_window_event(app(), "login", WindowEvent::CloseRequested);
    on_main_window_event(app(), "main", WindowEvent::Destroyed);
    EXPECT_FALSE(state().shutting_down.is_set());
    EXPECT_TRUE(shell_->calls().empty());

    on_main_window_event(app(), "main", WindowEvent::CloseRequested);
    EXPECT_TRUE(state().shutting_down.is_set());
    // The main window itself is not closed; only every other window is.
    EXPECT_EQ(shell_->calls(), (std::vector<std::string>{"close:login", "close:prod_123456"}));
}

TEST_F(ProgramLifecycle, WithNothingRunningTheExitGoesAhead) {
    ExitRequest request;
    // With no registered task, the exit is not held and the App is not marked quitting.
    on_exit_requested(app(), request);
    EXPECT_FALSE(request.prevented);
    EXPECT_FALSE(app().quitting);
}

TEST_F(ProgramLifecycle, ARunningJobHoldsTheExitUntilItHasStopped) {
    const TaskControl control = register_running_task(state(), "job1");
    std::thread job([&] {
        // The job waits until it is woken, then unregisters, the way a running task ends once told
        // to stop.
        control.wake->wait();
        unregister_running_task(state(), "job1");
    });
    ExitRequest request;
    // The exit is held: the request is prevented, the App is marked quitting and shutting_down is
    // set. The job's stop flag is then raised.
    on_exit_requested(app(), request);
    EXPECT_TRUE(request.prevented);
    EXPECT_TRUE(app().quitting);
    EXPECT_TRUE(state().shutting_down.is_set());
    job.join();
    EXPECT_TRUE(control.stop->load());
    // Joining waits for the shutdown task to see the job gone and exit with code 0.
    runtime_.join_all();  // graceful_shutdown
    EXPECT_EQ(shell_->exit_codes(), std::vector<int>{0});
    ExitRequest again;
    on_exit_requested(app(), again);
    // Once the program is quitting, a second exit request goes through.
    EXPECT_FALSE(again.prevented);
}

TEST_F(ProgramLifecycle, AJobThatNeverEndsHoldsTheExitForSixtyChecksAtMost) {
    (void)register_running_task(state(), "stuck");
    // At scale 1000, 60 checks half a second apart, 30 s of steady time, pass in about 30 ms of
    // real time.
    set_time_scale(1000);  // 60 checks of 0.5 s in 30 ms
    const SteadyTime start = steady_now();
    // "gone" was never registered; only "stuck" keeps the wait going.
    graceful_shutdown(app(), {"stuck", "gone"}, state_ptr());
    const auto waited = steady_now() - start;
    set_time_scale(1);
    // The program still exits with code 0, although the job never ended.
    EXPECT_EQ(shell_->exit_codes(), std::vector<int>{0});
    EXPECT_GE(waited, 30s);
    EXPECT_TRUE(running_task_stop_requested(state(), "stuck"));
}

}  // namespace
}  // namespace lumivex
