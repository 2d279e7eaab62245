#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg_status.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "support/file_size_limit_posix.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::write_program;

TEST(PathIsInside, ComparesWholeComponents) {
    struct Case {
        std::string path, folder;
        bool inside;
    };
    const std::vector<Case> cases = {
        {"/data/bin/ffmpeg", "/data/bin", true},
        {"/data/bin2/ffmpeg", "/data/bin", false},
        {"/data/./bin//ffmpeg", "/data/bin/", true},
        {"/data/Bin/ffmpeg", "/data/bin", false},
        {"c:\\Users\\me\\bin\\ffmpeg.exe", "C:/Users/me/bin", true},
        {"C:\\users\\me\\bin\\ffmpeg.exe", "C:\\Users\\me\\bin", false},
        {"/data", "/data/bin", false},
        {"/data/bin", "/data/bin", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_is_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

class FfmpegStatus : public test::StateFixture {
protected:
    json status() { return ok("ffmpeg_status"); }

    test::TempDir dir_;
    test::ScopedEnv path_{"PATH", dir_.path().string()};
};

TEST_F(FfmpegStatus, FoundOnPathOutsideTheProgramsFolders) {
    write_program(dir_ / "ffmpeg", "echo '  ffmpeg version 9.9-test  '; echo second line");
    write_program(dir_ / "ffprobe", "exit 0");
    EXPECT_EQ(call("ffmpeg_status").value, R"({"found":true,"path":")" + (dir_ / "ffmpeg").string() +
                                               R"(","version":"ffmpeg version 9.9-test","ffprobe":true,)"
                                               R"("downloaded":false,"bundled":false})");
}

TEST_F(FfmpegStatus, TheInstalledBuildIsDownloaded) {
    write_program(app_bin_dir() / "ffmpeg", "printf 'ffmpeg version installed\\r\\n'");
    const json s = status();
    EXPECT_EQ(s["path"], (data_dir() / "bin" / "ffmpeg").string());
    EXPECT_EQ(s["version"], "ffmpeg version installed");
    EXPECT_TRUE(s["downloaded"].get<bool>());
    EXPECT_FALSE(s["bundled"].get<bool>());
    EXPECT_FALSE(s["ffprobe"].get<bool>());

    // One shipped beside the program is bundled, not downloaded.
    const fs::path beside = *exe_dir() / ("status-test-" + std::to_string(::getpid()));
    fs::create_directories(beside);
    write_program(beside / "ffmpeg", "exit 0");
    ok("set_ffmpeg_path", {{"path", beside.string()}});
    const json b = status();
    fs::remove_all(beside);
    EXPECT_TRUE(b["bundled"].get<bool>());
    EXPECT_FALSE(b["downloaded"].get<bool>());
}

TEST_F(FfmpegStatus, AnFfmpegThatSaysNothingOrCannotRunHasNoVersion) {
    write_program(dir_ / "ffmpeg", "exit 3");
    EXPECT_EQ(status()["version"], "");
    test::write_text(dir_ / "ffmpeg", "not a program");
    const json s = status();
    EXPECT_TRUE(s["found"].get<bool>());
    EXPECT_EQ(s["version"], "");
}

TEST_F(FfmpegStatus, FfprobeWithoutFfmpeg) {
    write_program(dir_ / "ffprobe", "exit 0");
    EXPECT_EQ(call("ffmpeg_status").value,
              R"({"found":false,"path":"","version":"","ffprobe":true,"downloaded":false,"bundled":false})");
}

TEST_F(FfmpegStatus, SetPathStoresTheTextAsGivenAndTheLookupTrimsIt) {
    write_program(dir_ / "my ffmpeg", "echo custom");
    const std::string padded = "  " + (dir_ / "my ffmpeg").string() + " ";
    const json cfg = ok("set_ffmpeg_path", {{"path", padded}});
    EXPECT_EQ(cfg["ffmpegPath"], padded);
    EXPECT_EQ(json::parse(test::read_text(data_dir() / "config.json"))["ffmpegPath"], padded);
    EXPECT_EQ(status()["path"], (dir_ / "my ffmpeg").string());
    EXPECT_EQ(status()["version"], "custom");
}

TEST_F(FfmpegStatus, ASettingsFileThatCannotBeWrittenChangesNothing) {
    write_program(dir_ / "ffmpeg", "echo first");
    ok("set_ffmpeg_path", {{"path", (dir_ / "ffmpeg").string()}});
    write_program(dir_ / "other", "echo second");
    const CommandAnswer a = test::with_file_size_limit(64, [&] {
        return call("set_ffmpeg_path", {{"path", (dir_ / "other").string()}});
    });
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "File too large (os error 27)");
    EXPECT_EQ(status()["version"], "first");
}

}  // namespace
}  // namespace lumivex
