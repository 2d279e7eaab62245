// The views in Chromium against the mock bridge: validation texts and what each action sends.
// Needs a built page (scripts/build-ui.sh).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { ffmpegFound, loggedCfg, monitors, room, tasks } from "./fixtures.mjs";
import { launchBrowser, openSession, showView, startServer } from "./harness.mjs";

let server;
let browser;
let session;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  session = await openSession(browser.browser, server.url);
  page = session.page;
  page.setDefaultTimeout(10000);
});

after(async () => {
  await session?.close();
  await browser?.close();
  await server?.close();
});

const sent = (cmd) => page.evaluate((c) => window.__mock.sent(c), cmd);
const callOrder = () => page.evaluate(() => window.__mock.calls.map((c) => c.cmd));
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const button = (name, exact = false) => page.getByRole("button", { name, exact });
// The text of the entry a choice list shows.
const chosen = (label) => page.getByLabel(label, { exact: true }).evaluate((s) => s.selectedOptions[0].text);
const emit = (event, payload) => page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]);

async function load(setup) {
  await session.load(setup);
  assert.deepEqual(session.errors, []);
}

test("frame: badges, running pill and the ffmpeg state", async () => {
  await load({ tasks: [], monitors: [] });
  assert.equal(await page.locator(".badge").count(), 0);
  assert.equal(await page.locator(".top .pill").count(), 0);
  await page.locator(".side-foot", { hasText: "FFmpeg 未安装" }).waitFor();
  await button("开始录制").click();
  await notice("还没安装 FFmpeg，请先到【设置】里一键安装");
  assert.deepEqual(await sent("start_record"), []);

  await load({ tasks, monitors });
  assert.deepEqual(await page.locator(".nav .badge").allInnerTexts(), ["4", "3"]);
  await emit("task:update", { ...tasks[0], id: "fresh", status: "running" });
  await page.locator(".top .pill", { hasText: "4 个任务进行中" }).waitFor();

  await button("安装 FFmpeg").click();
  await page.locator(".top-title", { hasText: "设置" }).waitFor();
  await page.evaluate((ff) => {
    window.__mock.db.ffmpeg = ff;
    window.dispatchEvent(new Event("ffmpeg-changed"));
  }, ffmpegFound);
  await page.locator(".side-foot", { hasText: "FFmpeg 就绪" }).waitFor();
  await page.locator(".side-foot", { hasText: "7.1-essentials_build Copyr" }).waitFor();
  assert.equal(await button("安装 FFmpeg").count(), 0);
});

test("record: resolve, then start with what the form holds", async () => {
  const cfg = { ...loggedCfg, quality: "hd", segmentMinutes: 20, productOnly: true, outDir: "E:\\rec" };
  await load({ cfg, ffmpeg: ffmpegFound, room });
  await page.getByLabel("直播间链接", { exact: true }).fill("   ");
  await button("解析", true).click();
  await notice("请先粘贴直播间链接或房间号");
  assert.deepEqual(await sent("resolve_room"), []);

  const quality = page.getByLabel("画质", { exact: true });
  assert.equal(await quality.inputValue(), "hd");
  await page.getByLabel("直播间链接", { exact: true }).fill("  https://live.douyin.com/123456789 ");
  await page.getByLabel("直播间链接", { exact: true }).press("Enter");
  await notice("已识别：小鹿带货直播间");
  assert.deepEqual(await sent("resolve_room"), [{ input: "https://live.douyin.com/123456789" }]);
  assert.equal(await chosen("画质"), "原画（FLV）");
  assert.deepEqual(await quality.locator("option").allInnerTexts(), [
    "原画（FLV）",
    "超清/蓝光（FLV）",
    "超清/蓝光 · HLS（HLS）",
    "高清（FLV）",
    "原画（HLS）",
  ]);
  assert.equal(await page.getByLabel("只保存讲解中的商品（闲聊不录）").isChecked(), false);

  await page.getByLabel("单段时长（分钟，0 = 不限）").fill("");
  await button("开始录制").click();
  await notice("已开始录制：小鹿带货直播间");
  const opts = {
    input: "https://live.douyin.com/123456789",
    streamUrl: "",
    quality: "origin",
    segmentMinutes: 0,
    container: "ts",
    outDir: "E:\\rec",
    rotate: true,
    reconnect: true,
    splitByProduct: false,
    productOnly: true,
    kind: "flv",
  };
  assert.deepEqual(await sent("start_record"), [{ opts }]);
  const [{ cfg: saved }] = await sent("save_config");
  const { input, streamUrl, rotate, kind, ...remembered } = opts;
  assert.deepEqual({ ...saved, ...remembered }, saved);
  assert.equal(saved.cookie, loggedCfg.cookie);

  // Of two lines of one quality the one picked is the one sent, and it stays shown.
  await quality.selectOption({ label: "超清/蓝光 · HLS（HLS）" });
  await button("开始录制").click();
  await page.waitForFunction(() => window.__mock.sent("start_record").length === 2);
  assert.deepEqual((({ quality, kind }) => ({ quality, kind }))((await sent("start_record"))[1].opts), {
    quality: "FULL_HD1",
    kind: "hls",
  });
  assert.equal(await chosen("画质"), "超清/蓝光 · HLS（HLS）");
  assert.equal((await sent("save_config"))[1].cfg.quality, "FULL_HD1");

  // In stream mode the room card stays as it was.
  await button("拉流地址").click();
  await button("开始录制").click();
  await notice("请填写 flv / m3u8 拉流地址");
  await page.getByLabel("拉流地址").fill(" https://pull/x.flv ");
  await page.evaluate(() =>
    window.__mock.set("start_record", {
      value: { room: { webRid: "1", nickname: "别的直播间", qualities: [] }, task: { title: "直链" } },
    }),
  );
  await button("开始录制").click();
  await notice("已开始录制：直链");
  assert.equal((await sent("start_record"))[2].opts.streamUrl, "https://pull/x.flv");
  assert.equal((await sent("start_record"))[2].opts.input, "");
  assert.equal((await sent("start_record"))[2].opts.kind, "");
  await page.locator(".room", { hasText: "小鹿带货直播间" }).waitFor();
});

test("a saved quality outside the standard names shows as its label in every list", async () => {
  await load({ cfg: { quality: "HD1" } });
  assert.equal(await chosen("画质"), "高清");
  assert.deepEqual(await page.getByLabel("画质", { exact: true }).locator("option").allInnerTexts(), [
    "原画（最高画质）",
    "高清",
    "标清",
    "流畅（省流量）",
    "高清",
  ]);
  await showView(page, "开播监控");
  assert.equal(await chosen("录制画质"), "高清");
  await showView(page, "设置");
  assert.equal(await chosen("默认画质"), "高清");
});

test("monitor: add with the defaults; deleting a recording one asks first", async () => {
  await load({ cfg: { quality: "sd", segmentMinutes: 45, autoRecord: false }, tasks, monitors });
  await showView(page, "开播监控");
  await page.getByText("当前“自动录制”是关闭状态").waitFor();
  await button("添加", true).click();
  await notice("请填写直播间链接");
  await page.getByLabel("直播间链接 / 房间号").fill(" 246813579 ");
  await page.getByLabel("单段时长（分钟）").fill("0");
  await page.getByLabel("直播间链接 / 房间号").press("Enter");
  await notice("已加入监控：246813579");
  assert.deepEqual(await sent("add_monitor"), [
    { input: "246813579", note: "", quality: "sd", segmentMinutes: 45 },
  ]);
  assert.equal(await page.getByLabel("直播间链接 / 房间号").inputValue(), "");

  const row = (name) => page.locator(".mon", { hasText: name });
  await page.evaluate(() => (window.__mock.confirmAnswer = false));
  await row("小鹿带货直播间").getByRole("button", { name: "删除" }).click();
  await page.waitForFunction(() => window.__mock.questions.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__mock.questions), [
    "该监控正在录制，删除会同时停止录制，继续吗？",
  ]);
  assert.deepEqual(await sent("stop_task"), []);
  assert.deepEqual(await sent("remove_monitor"), []);

  await page.evaluate(() => (window.__mock.confirmAnswer = true));
  await row("小鹿带货直播间").getByRole("button", { name: "删除" }).click();
  await notice("已移除");
  const order = (await callOrder()).filter((c) => c === "stop_task" || c === "remove_monitor");
  assert.deepEqual(order, ["stop_task", "remove_monitor"]);
  assert.deepEqual(await sent("stop_task"), [{ id: "t-rec-run" }]);

  // A monitor without a running recording goes at once.
  await row("厨房里的阿美").getByRole("button", { name: "删除" }).click();
  await page.waitForFunction(() => window.__mock.sent("remove_monitor").length === 2);
  assert.equal(await page.evaluate(() => window.__mock.questions.length), 2);
  await row("阿青打游戏").getByRole("button", { name: "启用" }).click();
  await page.waitForFunction(() => window.__mock.sent("toggle_monitor").length === 1);
  assert.deepEqual(await sent("toggle_monitor"), [{ id: "m-paused", enabled: true }]);
});

test("tasks: the filter, each row's buttons, clearing", async () => {
  await load({ tasks });
  await showView(page, "任务与文件");
  const hint = page.locator(".card-hint");
  assert.equal(await hint.innerText(), "9 条记录");
  await button("分割", true).click();
  assert.equal(await hint.innerText(), "3 条记录");
  await button("全部", true).click();

  const row = (title) => page.getByRole("row", { name: title });
  assert.deepEqual(await row("发布会全程.mp4").getByRole("button").allInnerTexts(), ["停止"]);
  const failed = row("损坏的文件.flv").getByRole("button");
  assert.equal(await failed.count(), 1);
  assert.equal(await failed.getAttribute("aria-label"), "删除记录");
  assert.equal(await row("采访原片.mov").getByRole("button").count(), 3);
  assert.equal(await row("未知类型的任务").locator(".kind").innerText(), "probe");

  await row("发布会全程.mp4").getByRole("button", { name: "停止" }).click();
  await notice("已停止");
  await button("清空已结束").click();
  await notice("已清空已完成的任务");
  const calls = await callOrder();
  assert.deepEqual(calls.slice(calls.indexOf("clear_finished_tasks")), [
    "clear_finished_tasks",
    "list_tasks",
  ]);
  assert.equal(await hint.innerText(), "4 条记录");
});

test("transcode and split: proposed path, options sent, estimates and refusals", async () => {
  await load({
    ffmpeg: ffmpegFound,
    media: {
      duration: 1500.7,
      size: 1,
      width: 1920,
      height: 1080,
      vcodec: "h264",
      acodec: "",
      fps: "25",
      bitrate: 0,
      format: "",
    },
    dialogs: { file: "D:\\素材\\发布会.全程.mp4" },
  });
  await showView(page, "视频转码");
  await button("开始转码").click();
  await notice("请先选择要转码的视频");
  await button("选择文件").click();
  await page.getByText("1920×1080 @ 25fps").waitFor();
  await button("H.265 压缩").click();
  await button("另存为").click();
  await page.waitForFunction(() => window.__mock.sent("plugin:dialog|save").length === 1);
  const [{ options }] = await sent("plugin:dialog|save");
  assert.deepEqual(options, {
    title: "转码后保存为",
    filters: [{ name: "MP4", extensions: ["mp4", "mkv"] }],
    defaultPath: "D:\\素材\\发布会.全程_h265.mp4",
  });
  await button("开始转码").click();
  await notice("转码任务已开始");
  assert.deepEqual(await sent("transcode"), [
    {
      opts: {
        input: "D:\\素材\\发布会.全程.mp4",
        output: "",
        mode: "h265",
        crf: 23,
        preset: "veryfast",
        height: 0,
        fps: 0,
        audioBitrate: 128,
        deleteSource: false,
      },
    },
  ]);
  assert.equal(
    await page.getByLabel("输出文件（留空则自动命名）").inputValue(),
    "D:\\素材\\发布会.全程_h265.mp4",
  );

  await showView(page, "视频分割");
  await button("选择文件").click();
  await page.getByText("h264 / 无").waitFor();
  await button("按固定时长").click();
  await page.getByLabel("每段时长（分钟）").fill("0.5");
  assert.equal(await page.locator(".estimate").innerText(), "预计产出：51 个文件");
  await button("开始分割").click();
  await notice("分割任务已开始");
  await button("截取片段").click();
  assert.equal(await page.getByLabel("结束时间（秒）").inputValue(), "1500");
  await page.getByLabel(/开始时间（秒，共 1500 秒）/).fill("10");
  await page.getByLabel("结束时间（秒）").fill("10");
  await button("开始分割").click();
  await notice("结束时间必须大于开始时间");
  await page.getByLabel("结束时间（秒）").fill("70.5");
  assert.equal(await page.locator(".estimate").innerText(), "预计产出：约 00:01:00");
  await button("开始分割").click();
  await page.waitForFunction(() => window.__mock.sent("split").length === 2);
  const base = { input: "D:\\素材\\发布会.全程.mp4", outDir: "", precise: false, pieceCount: 0 };
  assert.deepEqual(await sent("split"), [
    { opts: { ...base, mode: "segment", pieceSeconds: 30, start: 0, end: 0 } },
    { opts: { ...base, mode: "trim", pieceSeconds: 0, start: 10, end: 70.5 } },
  ]);
});

test("settings: download progress, cookie and saving", async () => {
  await load({});
  await showView(page, "设置");
  await page.waitForFunction(() => window.__mock.listening("ffmpeg:download") === 1);
  const download = button("一键下载安装 FFmpeg");
  await download.click();
  await notice("开始下载 FFmpeg，约 80MB，请稍候…");
  await emit("ffmpeg:download", {
    downloaded: 1048576,
    message: "正在下载 FFmpeg…",
    percent: 50,
    phase: "downloading",
    total: 2097152,
  });
  await page.getByText("正在下载 FFmpeg… （1.0 MB / 2.0 MB）").waitFor();
  assert.equal(await download.isDisabled(), true);
  const reads = (await sent("ffmpeg_status")).length;
  await page.evaluate((ff) => (window.__mock.db.ffmpeg = ff), ffmpegFound);
  await emit("ffmpeg:download", {
    downloaded: 2097152,
    message: "FFmpeg 安装完成",
    percent: 100,
    phase: "done",
    total: 2097152,
  });
  await button("重新下载 FFmpeg").waitFor();
  assert.equal(await button("重新下载 FFmpeg").isDisabled(), false);
  // Once from the view and once through the window event.
  assert.equal((await sent("ffmpeg_status")).length, reads + 2);

  assert.equal(await button("清除").count(), 0);
  await button("粘贴 Cookie").click();
  await button("保存 Cookie").click();
  await notice("Cookie 内容为空");
  await page.getByLabel("粘贴 Cookie").fill("  sessionid=abc  ");
  await button("保存 Cookie").click();
  await notice("已导入登录态 Cookie");
  assert.deepEqual(await sent("save_cookie"), [{ cookie: "sessionid=abc" }]);
  await button("清除").waitFor();

  const interval = page.getByLabel("监控轮询间隔（秒）");
  await interval.fill("3");
  await button("保存设置").click();
  await notice("设置已保存");
  assert.equal(await interval.inputValue(), "8");
  const [{ cfg }] = await sent("save_config");
  assert.equal(cfg.monitorInterval, 3);
  assert.equal(cfg.cookie, "sessionid=abc");

  await page.evaluate(() => window.__mock.set("save_config", { error: "拒绝访问。 (os error 5)" }));
  await button("保存设置").click();
  await notice("保存失败");

  // A path chosen by hand survives a later save of the defaults.
  await page.evaluate(() => {
    window.__mock.clear("save_config");
    window.__mock.db.dialogs.file = "/opt/ffmpeg/bin/ffmpeg";
  });
  await button("手动指定 ffmpeg.exe").click();
  await notice("已识别：ffmpeg version 7.1");
  await button("保存设置").click();
  await page.waitForFunction(() => window.__mock.sent("save_config").length === 3);
  assert.equal((await sent("save_config"))[2].cfg.ffmpegPath, "/opt/ffmpeg/bin/ffmpeg");

  await showView(page, "直播间录制");
  await page.waitForFunction(() => window.__mock.listening("ffmpeg:download") === 0);
});
