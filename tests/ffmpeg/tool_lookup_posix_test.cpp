/*
 * Checks on POSIX where find_tool looks for ffmpeg and ffprobe: a configured folder or file first,
 * then the bin folder under data_dir, then each PATH entry in order. It also covers links, empty
 * PATH entries and an unset PATH, and that temp_dir sits beside the program. The fixture makes
 * four folders and points PATH at path1, then path2, for each test.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::write_program;

class ToolLookup : public test::StateFixture {
protected:
    ToolLookup() {
        for (const char* d : {"cfg", "path1", "path2", "other"}) fs::create_directories(dirs_ / d);
    }
    fs::path dir(const char* name) const { return dirs_ / name; }
    std::string path_var() const { return dir("path1").string() + ":" + dir("path2").string(); }

    test::TempDir dirs_;
    // dirs_ is declared first and so built first, which lets path_var read its path here.
    test::ScopedEnv path_{"PATH", path_var()};
};

TEST_F(ToolLookup, WalksConfiguredFolderThenInstallFolderThenPathInOrder) {
    const fs::path bin = app_bin_dir();
    EXPECT_EQ(bin, data_dir() / "bin");
    EXPECT_TRUE(fs::is_directory(bin));
    // Each hit is removed in turn, so every call shows the next place in the order, ending with no
    // hit at all.
    const std::vector<fs::path> places = {dir("cfg") / "ffmpeg", bin / "ffmpeg", dir("path2") / "ffmpeg"};
    for (const fs::path& p : places) write_program(p, "exit 0");
    // A folder of the tool's name is no hit.
    fs::create_directories(dir("path1") / "ffmpeg");

    // Spaces and a tab around the configured value are trimmed before it is used.
    const std::string configured = "  " + dir("cfg").string() + "\t";
    for (const fs::path& expected : places) {
        EXPECT_EQ(find_tool(configured, "ffmpeg"), expected);
        fs::remove(expected);
    }
    EXPECT_EQ(find_tool(configured, "ffmpeg"), std::nullopt);
}

TEST_F(ToolLookup, AConfiguredFileIsFfmpegItselfAndFfprobeIsLookedForBesideIt) {
    const fs::path build = dir("cfg") / "my-build";
    write_program(build, "exit 0");
    EXPECT_EQ(find_tool(build.string(), "ffmpeg"), build);
    // No ffprobe beside it: the walk goes on.
    write_program(dir("path1") / "ffprobe", "exit 0");
    // For ffprobe, the folder of a configured file is searched first; until cfg/ffprobe exists,
    // PATH supplies the hit.
    EXPECT_EQ(find_tool(build.string(), "ffprobe"), dir("path1") / "ffprobe");
    write_program(dir("cfg") / "ffprobe", "exit 0");
    EXPECT_EQ(find_tool(build.string(), "ffprobe"), dir("cfg") / "ffprobe");

    // A configured path that does not exist is passed over.
    EXPECT_EQ(find_tool((dir("cfg") / "missing").string(), "ffprobe"), dir("path1") / "ffprobe");
}

TEST_F(ToolLookup, LinksAreFollowedAndADanglingLinkIsNoHit) {
    write_program(dir("other") / "real", "exit 0");
    fs::create_symlink(dir("other") / "gone", dir("path1") / "ffmpeg");
    fs::create_symlink(dir("other") / "real", dir("path2") / "ffmpeg");
    // The dangling link in path1 is passed over, and the hit is the link's own path, not its
    // target.
    EXPECT_EQ(find_tool("", "ffmpeg"), dir("path2") / "ffmpeg");
}

TEST_F(ToolLookup, AnEmptyPathEntryIsTheCurrentFolderAndNoPathMeansNone) {
    write_program(dir("other") / "ffmpeg", "exit 0");
    const fs::path old = fs::current_path();
    fs::current_path(dir("other"));
    {
        test::ScopedEnv path("PATH", dir("path1").string() + "::");
        const auto hit = find_tool("", "ffmpeg");
        ASSERT_TRUE(hit);
        // The empty entries stand for the current folder, and the hit comes back as a relative
        // path.
        EXPECT_EQ(*hit, fs::path("ffmpeg"));
        ::unsetenv("PATH");
        EXPECT_EQ(find_tool("", "ffmpeg"), std::nullopt);
    }
    fs::current_path(old);
}

TEST_F(ToolLookup, TheTempFolderIsBesideTheProgramWhenItCanBeMade) {
    const fs::path temp = temp_dir();
    // exe_dir gives an optional, which must hold a value here.
    EXPECT_EQ(temp, *exe_dir() / "temp");
    EXPECT_TRUE(fs::is_directory(temp));
}

}  // namespace
}  // namespace lumivex
