/*
 * Records a live stream into a folder whose name is not valid UTF-8, then passes the output text
 * the program reports back to probe_media, transcode and split. Each file job's output must map
 * back to the same bytes on disk.
 */
#include "platform/platform.hpp"
#include "recorder/record_fixture.hpp"
#include "util/text.hpp"

namespace lumivex {
namespace {

using test::json;
using LiveStreamInAFolderNotNamedInUtf8 = test::LiveStreamFixture;

// A folder named in GBK, as a disk written by another system shows it: the outputs that the
// records give name the files in it, and the page can hand them back to the file jobs.
TEST_F(LiveStreamInAFolderNotNamedInUtf8, OutputsNameTheFilesWritten) {
    const fs::path folder = out_.path() / "\xC2\xBC\xCF\xF1";  // 录像
    fs::create_directories(folder);
    // path_text must give valid UTF-8 even for these bytes, since the program stores and reports
    // paths as text.
    const std::string folder_text = platform::path_text(folder);
    ASSERT_TRUE(is_valid_utf8(folder_text));
    configure([&](Config& c) {
        c.outDir = folder_text;
        // The remux is left on, and the source is kept so that the later jobs can read it.
        c.autoRemuxMp4 = true;
        c.deleteSrc = false;
    });
    const std::string url = streams_.add_flv("gbk-folder");
    // Cutting the stream 3 s in lets the recording end as done.
    streams_.break_after("gbk-folder", 3);
    const TaskRecord recorded = test::wait_for_end(state(), started({{"streamUrl", url}}));
    ASSERT_EQ(recorded.status, "done") << recorded.message;

    // An output text must be valid UTF-8, and path_from_utf8 must turn it back into the folder's
    // exact native bytes, naming a file that exists.
    const auto in_folder = [&](const std::string& output) {
        EXPECT_TRUE(is_valid_utf8(output)) << output;
        const fs::path p = platform::path_from_utf8(output);
        EXPECT_EQ(p.parent_path().native(), folder.native()) << output;
        EXPECT_TRUE(fs::is_regular_file(p)) << output;
        return p;
    };
    in_folder(recorded.output);
    EXPECT_GT(test::probe_duration(recorded.output), 2.0);
    EXPECT_EQ(json::parse(call("probe_media", {{"path", recorded.output}}).value)["vcodec"], "h264");

    const CommandAnswer remux = call(
        "transcode",
        {{"opts", {{"input", recorded.output}, {"output", ""}, {"mode", "remux"}, {"deleteSource", false}}}});
    ASSERT_TRUE(remux.ok) << remux.value;
    const TaskRecord remuxed = test::wait_for_end(state(), json::parse(remux.value)["id"]);
    EXPECT_EQ(remuxed.status, "done") << remuxed.message;
    in_folder(remuxed.output);

    const CommandAnswer split =
        call("split", {{"opts", {{"input", recorded.output}, {"outDir", ""}, {"pieceCount", 2}}}});
    ASSERT_TRUE(split.ok) << split.value;
    const TaskRecord pieces = test::wait_for_end(state(), json::parse(split.value)["id"]);
    EXPECT_EQ(pieces.status, "done") << pieces.message;
    // split reports the folder itself as its output, and its first piece is named after the
    // recording's stem plus _p000.mp4.
    EXPECT_EQ(platform::path_from_utf8(pieces.output).native(), folder.native());
    const fs::path stem = platform::path_from_utf8(recorded.output).stem();
    EXPECT_TRUE(fs::is_regular_file(folder / (stem.native() + "_p000.mp4"))) << pieces.output;
}

}  // namespace
}  // namespace lumivex
