#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "runtime/clock.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

using namespace std::chrono_literals;

// Fake desktop programs on PATH that write their arguments, one per line, to a file.
class OpenPaths : public ::testing::Test {
protected:
    OpenPaths() : path_("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH")) {
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_directories(dir_ / "my videos");
        test::write_text(dir_ / "my videos" / "直播 1.mp4", "x");
    }

    // The program writes its arguments after `delay` seconds, then runs `then` and ends with
    // `exit_code`.
    void fake(const std::string& name, int exit_code, const std::string& delay = "0",
              const std::string& then = "") {
        const auto p = dir_ / "bin" / name;
        const std::string out = (dir_ / name).string();
        test::write_text(p, "#!/bin/sh\nsleep " + delay + "\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n" + then + "\nexit " +
                                std::to_string(exit_code) + "\n");
        ::chmod(p.c_str(), 0755);
    }

    // The arguments the fake program got, once it has run.
    std::string args_of(const std::string& name) {
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / name); ++i)
            std::this_thread::sleep_for(10ms);
        return test::read_text(dir_ / name);
    }
    std::string uri(const std::string& encoded) const { return "file://" + dir_.path().string() + encoded; }

    test::TempDir dir_;
    test::ScopedEnv path_;
};

TEST_F(OpenPaths, AFolderIsOpenedWithItsDefaultProgramAsAFileAddress) {
    fake("gio", 0);
    EXPECT_TRUE(platform::reveal_path((dir_ / "my videos").string()).ok());
    EXPECT_EQ(args_of("gio"), "open\n" + uri("/my%20videos") + "\n");
}

TEST_F(OpenPaths, AFileIsShownSelectedThroughTheFileManager) {
    fake("dbus-send", 0);
    fake("gio", 0);
    EXPECT_TRUE(platform::reveal_path((dir_ / "my videos" / "直播 1.mp4").string()).ok());
    const std::string args = args_of("dbus-send");
    EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos);
    EXPECT_NE(args.find("array:string:" + uri("/my%20videos/%E7%9B%B4%E6%92%AD%201.mp4") + "\n"),
              std::string::npos)
        << args;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gio"));
}

TEST_F(OpenPaths, WithoutAFileManagerTheFolderOfThePathIsOpened) {
    fake("dbus-send", 1);
    fake("gio", 0);
    EXPECT_TRUE(platform::reveal_path((dir_ / "my videos" / "gone.mp4").string()).ok());
    EXPECT_EQ(args_of("gio"), "open\n" + uri("/my%20videos") + "\n");
}

// A path is never taken for an option or a web address, and a relative one is taken from here.
TEST_F(OpenPaths, OpenWithShellHandsOnThePathAsAFileAddress) {
    fake("gio", 0);
    EXPECT_TRUE(platform::open_with_shell("-x https:/a.mp4").ok());
    EXPECT_EQ(args_of("gio"),
              "open\nfile://" + std::filesystem::current_path().string() + "/-x%20https%3A/a.mp4\n");
}

// The opener ends once it has started the program it picked; that program's run, with the
// opener's standard error in its hands, is not waited for.
TEST_F(OpenPaths, TheOpenEndsWhenTheOpenerDoesNotWhenTheProgramItStartedDoes) {
    fake("gio", 0, "0", "sleep 5 &");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::open_with_shell((dir_ / "my videos").string()).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(OpenPaths, TheOpenersFailureIsTheError) {
    const struct {
        const char* then;
        int code;
        const char* error;
    } cases[] = {
        {"echo \"gio: $2: 找不到默认应用程序\" >&2", 2, "找不到默认应用程序"},
        {"echo 'gio: file:///x: 找不到默认应用程序' >&2", 2, "gio: file:///x: 找不到默认应用程序"},
        {"printf 'first\\n  last line  \\n\\n' >&2; sleep 5 &", 1, "last line"},
        {"", 4, "gio 退出码 4"},
    };
    for (const auto& c : cases) {
        fake("gio", c.code, "0", c.then);
        const Status opened = platform::open_with_shell((dir_ / "my videos").string());
        ASSERT_FALSE(opened.ok()) << c.then;
        EXPECT_EQ(opened.error(), c.error);
    }
    const test::ScopedEnv no_opener("PATH", (dir_ / "my videos").string());
    const Status opened = platform::reveal_path((dir_ / "my videos").string());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "gio: No such file or directory (os error 2)");
}

// An opener still busy after a few seconds (a program that takes long to answer) is left to it.
TEST_F(OpenPaths, AnOpenerThatTakesLongCountsAsUnderWay) {
    fake("gio", 1, "5");
    set_time_scale(50);
    const auto start = std::chrono::steady_clock::now();
    const Status opened = platform::open_with_shell((dir_ / "my videos").string());
    set_time_scale(1);
    EXPECT_TRUE(opened.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// GIO's own opener, with a desktop of a single program: what it opens, and what it says where no
// program opens that kind of file.
TEST_F(OpenPaths, GiosDefaultProgramOpensThePathOrTheFailureSaysWhy) {
    const test::TempDir desktop;
    std::filesystem::create_directories(desktop / "data" / "applications");
    std::filesystem::create_directories(desktop / "empty");
    const test::ScopedEnv dirs[] = {{"XDG_DATA_DIRS", (desktop / "empty").string()},
                                    {"XDG_CONFIG_DIRS", (desktop / "empty").string()},
                                    {"XDG_DATA_HOME", (desktop / "data").string()},
                                    {"XDG_CONFIG_HOME", (desktop / "data").string()}};
    const Status none = platform::open_with_shell((dir_ / "my videos" / "直播 1.mp4").string());
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().find("text/plain"), std::string::npos) << none.error();
    EXPECT_EQ(none.error().find("gio: "), std::string::npos) << none.error();

    fake("player", 0);
    test::write_text(desktop / "data" / "applications" / "player.desktop",
                     "[Desktop Entry]\nType=Application\nName=Player\nExec=" +
                         (dir_ / "bin" / "player").string() + " %f\nMimeType=text/plain;inode/directory;\n");
    test::write_text(desktop / "data" / "mimeapps.list",
                     "[Default Applications]\ntext/plain=player.desktop\ninode/directory=player.desktop\n");
    const std::string path = (dir_ / "my videos" / "直播 1.mp4").string();
    EXPECT_TRUE(platform::open_with_shell(path).ok());
    EXPECT_EQ(args_of("player"), path + "\n");
    std::filesystem::remove(dir_ / "player");
    EXPECT_TRUE(platform::reveal_path((dir_ / "my videos").string()).ok());
    EXPECT_EQ(args_of("player"), (dir_ / "my videos").string() + "\n");
}

}  // namespace
}  // namespace lumivex
