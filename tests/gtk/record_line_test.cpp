// The record view in the real program, on a room of the fake site with an FLV and an HLS line of
// one quality: the HLS line picked in the list is the one recorded; on a desktop where nothing
// opens or shows its file, the buttons say so.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "page_user.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_stream_server.hpp"

namespace lumivex::test {
namespace {

using nlohmann::json;

TEST(DesktopRecordView, TheLinePickedIsTheLineRecorded) {
    TempDir out;
    FakeStreamServer streams(4.0);
    const StreamClip clip{600};
    FakeLiveSite site;
    site.set_entry("800021", FakeAnswer::json(live_entry_json(
                                 "两条线路", "小满", {{"FULL_HD1", streams.add_flv("line-flv", clip)}},
                                 {{"FULL_HD1", streams.add_hls("line-hls", clip)}})));
    // An opener that finds no program for the file, as GIO's says it, and no file manager.
    TempDir bin;
    write_text(bin / "gio", "#!/bin/sh\necho \"gio: $2: 没有默认的应用程序\" >&2\nexit 2\n");
    write_text(bin / "dbus-send", "#!/bin/sh\nexit 1\n");
    for (const char* name : {"gio", "dbus-send"}) ::chmod((bin / name).c_str(), 0755);
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root(), "LUMIVEX_TIME_SCALE=10",
                       "PATH=" + bin.path().string() + ":" + std::getenv("PATH")});
    app.wait_main_page();
    install_page_user(app);

    const json picked = act(app, R"(
        await u.waitText('FFmpeg 就绪');
        await u.type('直播间链接', '800021');
        await u.click('解析');
        await u.waitNotice('已识别：小满');
        const lines = u.options('画质');
        await u.choose('画质', '超清/蓝光 · HLS（HLS）');
        await u.type('保存目录', ')" +
                                     out.path().string() + R"(');
        await u.click('开始录制');
        await u.waitNotice('已开始录制：小满 的直播');
        await u.waitText('第 1 段 · 录制中…', '小满 的直播');
        // Until a second of it is on disk, as its row shows.
        await u.until('media in the file', () => /· 00:00:(0[1-9]|[1-5][0-9])/.test(u.text('小满 的直播')));
        return {lines, shown: document.getElementById(
            [...document.querySelectorAll('label')].find((l) => l.textContent === '画质').htmlFor)
            .selectedOptions[0].textContent};
    )");
    EXPECT_EQ(picked["lines"], json::array({"超清/蓝光（FLV）", "超清/蓝光 · HLS（HLS）"}));
    EXPECT_EQ(picked["shown"], "超清/蓝光 · HLS（HLS）");
    shot(app, "record-hls-line");
    EXPECT_GT(streams.fetch_count("line-hls"), 0);
    EXPECT_EQ(streams.fetch_count("line-flv"), 0);
    const json task = app.invoke("list_tasks")["ok"][0];
    EXPECT_EQ(app.invoke("stop_task", {{"id", task["id"]}}), (json{{"ok", nullptr}}));
    const json opened = act(app, R"(
        await u.waitText('已手动停止', '小满 的直播');
        await u.click('播放', '小满 的直播');
        await u.click('定位文件', '小满 的直播');
        await u.until('both notices', () => u.notices.filter((n) => n.includes('失败')).length === 2);
        return u.notices.filter((n) => n.includes('失败'));
    )");
    const json stopped = app.invoke("list_tasks")["ok"][0];
    EXPECT_EQ(stopped["status"], "stopped");
    EXPECT_EQ(opened, json::array({"打开失败: 没有默认的应用程序", "定位文件失败: 没有默认的应用程序"}));
    shot(app, "record-open-failed");
}

}  // namespace
}  // namespace lumivex::test
