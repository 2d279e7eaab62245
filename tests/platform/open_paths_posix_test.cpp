#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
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

    // The program writes its arguments at its end, after `delay` seconds.
    void fake(const std::string& name, int exit_code, const std::string& delay = "0") {
        const auto p = dir_ / "bin" / name;
        test::write_text(p, "#!/bin/sh\nsleep " + delay + "\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                (dir_ / name).string() + ".tmp\"\nmv \"" + (dir_ / name).string() +
                                ".tmp\" \"" + (dir_ / name).string() + "\"\nexit " +
                                std::to_string(exit_code) + "\n");
        ::chmod(p.c_str(), 0755);
    }

    // The arguments the fake program got, once it has run.
    std::string args_of(const std::string& name) {
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / name); ++i)
            std::this_thread::sleep_for(10ms);
        return test::read_text(dir_ / name);
    }

    test::TempDir dir_;
    test::ScopedEnv path_;
    Runtime runtime_;
};

TEST_F(OpenPaths, AFolderIsOpenedAsOneArgument) {
    fake("xdg-open", 0);
    platform::reveal_path(runtime_, (dir_ / "my videos").string());
    EXPECT_EQ(args_of("xdg-open"), (dir_ / "my videos").string() + "\n");
}

TEST_F(OpenPaths, AFileIsShownSelectedThroughTheFileManager) {
    fake("dbus-send", 0);
    fake("xdg-open", 0);
    platform::reveal_path(runtime_, (dir_ / "my videos" / "直播 1.mp4").string());
    const std::string args = args_of("dbus-send");
    EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos);
    EXPECT_NE(args.find("array:string:file://" + dir_.path().string() +
                        "/my%20videos/%E7%9B%B4%E6%92%AD%201.mp4\n"),
              std::string::npos)
        << args;
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "xdg-open"));
}

TEST_F(OpenPaths, WithoutAFileManagerTheFolderOfThePathIsOpened) {
    fake("dbus-send", 1);
    fake("xdg-open", 0);
    platform::reveal_path(runtime_, (dir_ / "my videos" / "gone.mp4").string());
    EXPECT_EQ(args_of("xdg-open"), (dir_ / "my videos").string() + "\n");
}

TEST_F(OpenPaths, TheWaitForTheFileManagerIsATaskOfTheRuntime) {
    fake("dbus-send", 1, "0.3");
    fake("xdg-open", 0);
    platform::reveal_path(runtime_, (dir_ / "my videos" / "gone.mp4").string());
    runtime_.join_all();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "dbus-send"));  // waited for by the joined task
    EXPECT_EQ(args_of("xdg-open"), (dir_ / "my videos").string() + "\n");
}

TEST_F(OpenPaths, OpenWithShellHandsThePathOnUnchanged) {
    fake("xdg-open", 0);
    platform::open_with_shell(" odd name.mp4");
    EXPECT_EQ(args_of("xdg-open"), " odd name.mp4\n");
}

}  // namespace
}  // namespace lumivex
