// The settings, transcode and split views in the real program, used as a person would: ffmpeg
// installed from a loopback source with its progress on screen, a cookie pasted and cleared,
// settings saved and shown repaired, then a clip chosen through the dialog double, transcoded and
// split by the real ffmpeg that the installation brought.
#include <gtest/gtest.h>

#include <regex>

#include "ffmpeg/archive_builder.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "page_user.hpp"
#include "support/test_http_server.hpp"

namespace lumivex::test {
namespace {

using nlohmann::json;

// A build whose programs hand over to the system's ffmpeg, with a read-me that makes the download
// last long enough to be seen.
std::string wrapper_build() {
    return make_archive({{"ffmpeg-build/README.txt", noise(48000)},
                         {"ffmpeg-build/bin/ffmpeg", "#!/bin/sh\nexec /usr/bin/ffmpeg \"$@\"\n"},
                         {"ffmpeg-build/bin/ffprobe", "#!/bin/sh\nexec /usr/bin/ffprobe \"$@\"\n"}});
}

// Serves the archive in pieces 40 ms apart, with its length, and its checksum beside it.
class FfmpegSource {
public:
    FfmpegSource() : zip_(wrapper_build()) {
        server_.server().Get("/ffmpeg.zip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(zip_.size(), "application/zip",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                         sink.write(zip_.data() + offset, std::min<size_t>(2000, zip_.size() - offset));
                                         return true;
                                     });
        });
        server_.server().Get("/ffmpeg.zip.sha256", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(sha256_hex(zip_) + "  ffmpeg.zip\n", "text/plain");
        });
    }
    std::string url() const { return server_.url("/ffmpeg.zip"); }
    std::size_t size() const { return zip_.size(); }

private:
    std::string zip_;
    TestHttpServer server_;
};

TEST(DesktopViews, SettingsThenTranscodeAndSplitOfAClipChosenInTheDialog) {
    TempDir work;
    const fs::path clip = copy_clip(short_clip(), work / "clip.mp4");
    // The two file dialogs (transcode's, then split's) pick the clip.
    write_text(work / "answers", json(clip.string()).dump() + "\n" + json(clip.string()).dump() + "\n");
    fs::create_directories(work / "empty");
    FfmpegSource source;
    // No ffmpeg on the program's search path: it starts without one.
    DesktopDriver app({"PATH=" + (work / "empty").string(), "LUMIVEX_FFMPEG_SOURCES=" + source.url(),
                       "LUMIVEX_TEST_DIALOGS=" + (work / "answers").string()});
    app.wait_main_page();
    install_page_user(app);

    // Without ffmpeg the frame says so and offers the installation, which leads to the settings.
    act(app, "await u.waitText('FFmpeg 未安装');");
    shot(app, "record-no-ffmpeg");
    act(app, "await u.click('安装 FFmpeg'); await u.waitText('FFmpeg、账号 Cookie、输出目录与录制参数');");
    EXPECT_EQ(act(app, "return u.text('FFmpeg');"),
              "FFmpeg 录制、转码、分割都依赖它，首次使用请先安装 未安装 ffmpeg 路径 — 版本 — ffprobe "
              "缺失（无法读取视频信息） 来源 — 一键下载安装 FFmpeg 重新检测 手动指定 ffmpeg.exe");

    // The download with its progress, then the installed build in use.
    const json progress = act(app, R"(
        u.watch('.download-line');
        await u.click('一键下载安装 FFmpeg');
        await u.waitNotice('开始下载 FFmpeg，约 80MB，请稍候…');
        await u.waitText('FFmpeg 安装完成：', 'FFmpeg');
        await u.waitText('已就绪', 'FFmpeg');
        await u.waitText('FFmpeg 就绪');
        return {lines: u.seen('.download-line'), bar: document.querySelector('.download .bar-fill').style.width,
                card: u.text('FFmpeg'), installOffered: u.has('安装 FFmpeg')};
    )");
    const std::vector<std::string> lines = progress["lines"];
    ASSERT_GE(lines.size(), 3u) << progress.dump();
    EXPECT_EQ(lines.front(), "正在准备下载…");
    const std::regex downloading("正在下载 FFmpeg… （[0-9.]+ K?B / " + std::to_string(source.size() / 1024) +
                                 "\\.[0-9] KB）");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return std::regex_match(l, downloading);
    })) << progress.dump();
    EXPECT_TRUE(lines.back().starts_with("FFmpeg 安装完成：ffmpeg version ")) << lines.back();
    EXPECT_EQ(progress["bar"], "100%");
    const std::string bin = (app.data_dir() / "bin").string();
    const std::string card = progress["card"];
    EXPECT_NE(card.find("已就绪 ffmpeg 路径 " + bin + "/ffmpeg 版本 ffmpeg version "), std::string::npos) << card;
    EXPECT_NE(card.find("ffprobe 已找到 来源 软件内置安装 重新下载 FFmpeg"), std::string::npos) << card;
    EXPECT_FALSE(progress["installOffered"]);
    shot(app, "settings-ffmpeg-installed");

    // A pasted cookie: refused when blank, then stored cleaned and shown; then cleared.
    const json pasted = act(app, R"(
        await u.click('粘贴 Cookie');
        await u.click('保存 Cookie');
        await u.waitNotice('Cookie 内容为空');
        await u.type('粘贴 Cookie', '  Cookie: sessionid=abc123; ttwid=guest  ');
        await u.click('保存 Cookie');
        await u.waitNotice('已导入登录态 Cookie');
        await u.waitText('已保存 Cookie');
        await u.waitText('已登录', '抖音账号');
        return {card: u.text('抖音账号'), pasteBox: u.has('保存 Cookie')};
    )");
    const json cfg = app.invoke("get_config")["ok"];
    const std::string cookie = cfg["cookie"];
    EXPECT_EQ(cookie.find("Cookie:"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("sessionid=abc123"), std::string::npos) << cookie;
    EXPECT_NE(pasted["card"].get<std::string>().find("状态 已导入登录态 Cookie Cookie 长度 " +
                                                      std::to_string(cookie.size()) + " 字符 保存时间 " +
                                                      cfg["cookieSavedAt"].get<std::string>()),
              std::string::npos)
        << pasted.dump();
    EXPECT_FALSE(pasted["pasteBox"]);
    shot(app, "settings-cookie-saved");
    const json cleared = act(app, R"(
        await u.click('清除', '抖音账号');
        await u.waitNotice('已清除 Cookie，恢复游客模式');
        await u.waitText('游客模式');
        // The cleared cookie's time changes, so the card reads the login state again.
        await u.waitText('游客 状态 未登录（游客态） Cookie 长度 — 保存时间 —', '抖音账号');
        return {card: u.text('抖音账号'), clear: u.has('清除', '抖音账号')};
    )");
    EXPECT_FALSE(cleared["clear"]);
    EXPECT_EQ(app.invoke("get_config")["ok"]["cookie"], "");

    // Settings saved with a blank folder and a too short interval come back repaired.
    const json repaired = act(app, R"(
        await u.type('默认保存目录', '   ');
        await u.type('监控轮询间隔（秒）', '3');
        await u.check('检测到开播自动录制', false);
        await u.click('保存设置');
        await u.waitNotice('设置已保存');
        // The fields take the answer's values a render after the notice.
        await u.until('the repaired values', () => u.value('默认保存目录').trim() && u.value('监控轮询间隔（秒）') !== '3');
        return {outDir: u.value('默认保存目录'), interval: u.value('监控轮询间隔（秒）'),
                autoRecord: u.checked('检测到开播自动录制')};
    )");
    const std::string default_out = app.invoke("app_info")["ok"]["defaultOutDir"];
    EXPECT_EQ(repaired["outDir"], default_out);
    EXPECT_EQ(repaired["interval"], "8");
    EXPECT_EQ(repaired["autoRecord"], false);
    const json file = json::parse(read_text(app.data_dir() / "config.json"));
    EXPECT_EQ(file["outDir"], default_out);
    EXPECT_EQ(file["monitorInterval"], 8);
    EXPECT_EQ(file["autoRecord"], false);
    act(app, "document.querySelector('.main').scrollTop = 1e6;");
    shot(app, "settings-saved-repaired");

    // Transcode: the chosen clip's facts, an H.264 encode at the fastest preset, its row done.
    const json transcoded = act(app, R"(
        await u.view('视频转码');
        await u.click('选择文件');
        await u.waitText('分辨率 160×120 @ 25.00fps', '源文件');
        await u.choose('编码速度', 'ultrafast（最快）');
        await u.choose('分辨率', '480P');
        await u.click('开始转码');
        await u.waitNotice('转码任务已开始');
        await u.waitText('H.264 重编码 · 完成', '转码任务');
        return {source: u.text('源文件'), output: u.value('输出文件（留空则自动命名）'), jobs: u.text('转码任务')};
    )");
    EXPECT_TRUE(std::regex_match(transcoded["source"].get<std::string>(),
                                 std::regex("源文件 选择文件 时长 00:00:04 分辨率 160×120 @ 25.00fps 文件大小 [0-9.]+ KB "
                                            "视频编码 h264 音频编码 aac 封装格式 QuickTime / MOV")))
        << transcoded.dump();
    const fs::path encoded = work / "clip_h264.mp4";
    EXPECT_EQ(transcoded["output"], encoded.string());
    EXPECT_TRUE(transcoded["jobs"].get<std::string>().starts_with("转码任务 clip.mp4 H.264 重编码 · 完成"))
        << transcoded.dump();
    EXPECT_NEAR(probe_duration(encoded), 4.0, 0.2);
    shot(app, "transcode-done");

    // Split: the same clip, whose length the trim fields take, in two equal parts.
    const json split = act(app, R"(
        await u.view('视频分割');
        await u.click('选择文件');
        await u.waitText('编码 h264 / aac', '源文件');
        await u.click('截取片段');
        const trim = {start: u.value('开始时间（秒，共 4 秒）'), end: u.value('结束时间（秒）')};
        await u.click('平均分成 N 段');
        const estimate = u.text('分割方式');
        await u.click('开始分割');
        await u.waitNotice('分割任务已开始');
        await u.waitText('完成', '分割任务');
        return {trim, estimate, jobs: u.text('分割任务'), source: u.text('源文件')};
    )");
    EXPECT_EQ(split["trim"], (json{{"start", "0"}, {"end", "4"}}));
    EXPECT_TRUE(split["estimate"].get<std::string>().ends_with("开始分割 预计产出：2 个文件")) << split.dump();
    EXPECT_TRUE(split["jobs"].get<std::string>().starts_with("分割任务 clip.mp4 按 2 秒分段 · 完成 ")) << split.dump();
    EXPECT_TRUE(split["jobs"].get<std::string>().ends_with(" 100% 打开目录")) << split.dump();
    std::vector<std::string> pieces;
    for (const auto& e : fs::directory_iterator(work.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("clip_") && name != "clip_h264.mp4") pieces.push_back(name);
    }
    ASSERT_EQ(pieces.size(), 2u) << split.dump();
    for (const std::string& p : pieces) EXPECT_NEAR(probe_duration(work / p), 2.0, 0.6) << p;
    shot(app, "split-done");
}

}  // namespace
}  // namespace lumivex::test
