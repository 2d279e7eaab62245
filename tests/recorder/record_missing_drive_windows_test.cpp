// An output folder on a drive that is not there (an unplugged USB drive, an unmapped network
// drive): every place that makes an output folder answers the system's "path not found".
#include <windows.h>

#include "platform/file_io.hpp"
#include "recorder/record_fixture.hpp"

namespace lumivex {
namespace {

using test::json;
using OutputOnAMissingDrive = test::RecordFixture;

// A drive letter that names no drive here, or empty when every letter is taken.
std::string missing_drive() {
    const DWORD drives = GetLogicalDrives();
    for (int i = 25; i >= 3; --i) {
        if ((drives & (1u << i)) == 0) return std::string(1, static_cast<char>('A' + i)) + ":";
    }
    return {};
}

TEST_F(OutputOnAMissingDrive, AnswersPathNotFound) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    const std::string drive = missing_drive();
    if (drive.empty()) GTEST_SKIP() << "every drive letter names a drive";
    const std::string folder = drive + "\\录像\\直播";
    const std::string not_found = platform::os_error_text(platform::os_error(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(platform::os_error_text(platform::make_folders(platform::path_from_utf8(folder))), not_found);

    const CommandAnswer record = start({{"streamUrl", "http://127.0.0.1:9/live.flv"}, {"outDir", folder}});
    EXPECT_FALSE(record.ok);
    EXPECT_EQ(record.value, "创建输出目录失败: " + not_found);

    const CommandAnswer split = call(
        "split", {{"opts", {{"input", test::short_clip().string()}, {"outDir", folder}, {"pieceCount", 2}}}});
    EXPECT_FALSE(split.ok);
    EXPECT_EQ(split.value, not_found);
}

}  // namespace
}  // namespace lumivex
