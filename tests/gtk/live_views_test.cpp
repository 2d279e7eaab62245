// The record, monitor and tasks views in the real program on live rooms of the fake site, used as a
// person would: a room resolved and recorded, then stopped; a watched room that goes to recording
// by itself; its recording stopped and the finished tasks cleared in the tasks view.
#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "page_user.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_stream_server.hpp"

namespace lumivex::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(DesktopViews, RecordAWatchedAndAResolvedRoomThenTidyTheTasks) {
    TempDir out;
    // Ten minutes of stream at four times real time: the broadcasts outlast the test.
    FakeStreamServer streams(4.0);
    const StreamClip clip{600};
    FakeLiveSite site;
    site.set_entry("800001", FakeAnswer::json(live_entry_json("周末好物分享", "小鹿",
                                                              {{"origin", streams.add_flv("a", clip)}})));
    site.set_entry("800002",
                   FakeAnswer::json(live_entry_json("晚间直播", "阿木", {{"origin", streams.add_flv("b", clip)}})));
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root(), "LUMIVEX_TIME_SCALE=10"});
    app.wait_main_page();
    install_page_user(app);

    // Resolve a pasted link (Enter in the field) and record it into a folder typed in.
    const json resolved = act(app, R"(
        await u.waitText('FFmpeg 就绪');
        await u.type('直播间链接', ')" + site.root() + R"(800001');
        await u.enter('直播间链接');
        await u.waitNotice('已识别：小鹿');
        return {room: u.text('小鹿'), qualities: u.options('画质')};
    )");
    EXPECT_EQ(resolved["room"], "小鹿 直播中 1 条线路 周末好物分享 房间号 800001 · 1万 · roomId 7000000000000000001");
    EXPECT_EQ(resolved["qualities"], json::array({"原画（FLV）"}));
    const json recording = act(app, R"(
        await u.type('保存目录', ')" + out.path().string() + R"(');
        await u.click('开始录制');
        await u.waitNotice('已开始录制：小鹿 的直播');
        await u.waitText('第 1 段 · 录制中…', '小鹿 的直播');
        // Until a few seconds of it are on disk, as its row shows.
        await u.until('media in the file', () => /· 00:00:(0[3-9]|[1-5][0-9])/.test(u.text('小鹿 的直播')));
        return {row: u.text('小鹿 的直播'), card: u.text('录制任务'),
                badges: [...document.querySelectorAll('.nav .badge')].map((b) => b.textContent),
                top: document.querySelector('.top-right').innerText.trim()};
    )");
    EXPECT_TRUE(recording["row"].get<std::string>().starts_with("小鹿 的直播 REC 第 1 段 · 录制中… "))
        << recording.dump();
    EXPECT_TRUE(recording["row"].get<std::string>().ends_with("% 停止")) << recording.dump();
    EXPECT_TRUE(recording["card"].get<std::string>().starts_with("录制任务 1 个正在录制 ")) << recording.dump();
    EXPECT_EQ(recording["top"], "1 个任务进行中");
    EXPECT_EQ(recording["badges"], json::array({"1"}));
    shot(app, "record-recording");

    const json stopped = act(app, R"(
        await u.click('停止', '小鹿 的直播');
        await u.waitNotice('已发送停止指令，正在收尾…');
        await u.waitText('已手动停止', '小鹿 的直播');
        return {row: u.text('小鹿 的直播'), card: u.text('录制任务'), play: u.has('播放', '小鹿 的直播'),
                top: document.querySelector('.top-right').innerText.trim()};
    )");
    EXPECT_TRUE(stopped["row"].get<std::string>().starts_with(
        "小鹿 的直播 第 1 段 · 已手动停止 · 共 1 个文件 · 时长 00:00:"))
        << stopped.dump();
    EXPECT_TRUE(stopped["card"].get<std::string>().starts_with("录制任务 暂无进行中的录制 ")) << stopped.dump();
    EXPECT_TRUE(stopped["play"]);
    EXPECT_EQ(stopped["top"], "");
    const json first = app.invoke("list_tasks")["ok"][0];
    EXPECT_EQ(first["status"], "stopped");
    const fs::path file = first["output"].get<std::string>();
    EXPECT_EQ(file.parent_path(), out.path());
    EXPECT_TRUE(file.filename().string().starts_with("小鹿_")) << file;
    EXPECT_EQ(file.extension(), ".mp4");  // remuxed, the TS removed
    EXPECT_GT(probe_duration(file), 0.5);
    shot(app, "record-stopped");

    // A watched room that is live: the monitor records it (automatic recording is on by default).
    const json watched = act(app, R"(
        await u.view('开播监控');
        await u.type('直播间链接 / 房间号', '800002');
        await u.type('备注（可选）', '客户 A');
        await u.click('添加');
        await u.waitNotice('已加入监控：阿木');
        const added = u.text('阿木');
        await u.click('全部检查');
        await u.waitNotice('已刷新全部监控状态');
        await u.waitText('录制中', '阿木');
        return {added, row: u.text('阿木'), card: u.text('监控列表'), hint: u.text('添加监控'),
                link: u.value('直播间链接 / 房间号')};
    )");
    EXPECT_TRUE(watched["added"].get<std::string>().starts_with("阿木 客户 A 直播中 晚间直播 · 最后一次检查 20"))
        << watched.dump();
    EXPECT_TRUE(watched["row"].get<std::string>().starts_with("阿木 客户 A 录制中 晚间直播 · 最后一次检查 20"))
        << watched.dump();
    EXPECT_TRUE(watched["card"].get<std::string>().starts_with("监控列表 1 个直播间 ")) << watched.dump();
    EXPECT_TRUE(watched["hint"].get<std::string>().starts_with("添加监控 每 30 秒检查一次，开播自动录制 "))
        << watched.dump();
    EXPECT_EQ(watched["link"], "");
    EXPECT_EQ(act(app, "return [...document.querySelectorAll('.nav .badge')].map((b) => b.textContent);"),
              json::array({"1", "1"}));
    shot(app, "monitor-recording");
    // Paused, it starts nothing once its recording is stopped below.
    EXPECT_EQ(act(app, "await u.click('暂停', '阿木'); await u.waitText('已暂停', '阿木'); return u.has('启用', '阿木');"),
              true);

    // The tasks view: the monitor's recording stopped, then the finished tasks cleared.
    const json tasks = act(app, R"(
        await u.view('任务与文件');
        await u.waitText('2 条记录', '全部任务');
        const both = u.text('全部任务');
        await u.click('转码', '全部任务');
        const transcodes = u.text('全部任务');
        await u.click('全部', '全部任务');
        return {both, transcodes};
    )");
    shot(app, "tasks-two");
    const json tidied = act(app, R"(
        await u.until('media in the file', () => /· 00:00:(0[3-9]|[1-5][0-9])/.test(u.text('阿木 的直播')));
        await u.click('停止', '阿木 的直播');
        await u.waitNotice('已停止');
        await u.waitText('已停止', '阿木 的直播');
        const ended = u.text('阿木 的直播');
        await u.click('清空已结束');
        await u.waitNotice('已清空已完成的任务');
        await u.waitText('0 条记录', '全部任务');
        return {ended, cleared: u.text('全部任务')};
    )");
    const std::string both = tasks["both"];
    EXPECT_TRUE(both.starts_with("全部任务 2 条记录 全部 录制 转码 分割 清空已结束 类型 任务 进度 状态 操作 录制 "
                                 "阿木 的直播 第 1 段 · 录制中… "))
        << tasks.dump();
    EXPECT_NE(both.find("进行中 停止 录制 小鹿 的直播 第 1 段 · 已手动停止 · 共 1 个文件"), std::string::npos)
        << tasks.dump();
    EXPECT_EQ(tasks["transcodes"], "全部任务 0 条记录 全部 录制 转码 分割 清空已结束 暂无任务");
    EXPECT_TRUE(tidied["ended"].get<std::string>().starts_with("录制 阿木 的直播 第 1 段 · 已手动停止 · 共 1 个文件"))
        << tidied.dump();
    EXPECT_TRUE(tidied["ended"].get<std::string>().ends_with(" 已停止")) << tidied.dump();
    EXPECT_EQ(tidied["cleared"], "全部任务 0 条记录 全部 录制 转码 分割 清空已结束 暂无任务");
    EXPECT_EQ(app.invoke("list_tasks")["ok"], json::array());
    shot(app, "tasks-cleared");

    // Nothing runs any more: closing the window ends the program at once.
    app.request({{"close", "main"}});
    EXPECT_EQ(app.wait_exit(10s), 0);
}

}  // namespace
}  // namespace lumivex::test
