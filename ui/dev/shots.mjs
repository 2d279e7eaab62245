// Screenshots of every view and its key states: node dev/shots.mjs [folder] (default /tmp/lumivex-shots).
// Needs a built page (scripts/build-ui.sh).
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { ffmpegFound, loggedCfg, media, monitors, room, tasks } from "./fixtures.mjs";
import { launchBrowser, openSession, showView, startServer } from "./harness.mjs";

const out = process.argv[2] || "/tmp/lumivex-shots";
mkdirSync(out, { recursive: true });

const small = { width: 1040, height: 660 };
const full = { cfg: loggedCfg, tasks, monitors, room, media, ffmpeg: ffmpegFound };
const settle = (page) => page.waitForTimeout(450);

const shots = [
  { name: "record-empty-no-ffmpeg", setup: {} },
  {
    name: "record-resolved-live",
    setup: full,
    act: async (page) => {
      await page.getByLabel("直播间链接").first().fill("https://live.douyin.com/123456789");
      await page.getByRole("button", { name: "解析" }).click();
    },
  },
  {
    name: "record-resolving",
    setup: { ...full, overrides: { resolve_room: { pending: true } } },
    act: async (page) => {
      await page.getByLabel("直播间链接").first().fill("123456789");
      await page.getByRole("button", { name: "解析" }).click();
    },
  },
  {
    name: "record-stream-product",
    setup: { ...full, cfg: { ...loggedCfg, splitByProduct: true, productOnly: true } },
    act: async (page) => {
      await page.getByRole("button", { name: "拉流地址" }).click();
    },
  },
  {
    name: "record-tasks-scrolled",
    setup: full,
    act: async (page) => {
      await page.locator(".main").evaluate((m) => (m.scrollTop = m.scrollHeight));
    },
  },
  {
    name: "monitor-all-statuses",
    setup: { ...full, cfg: { ...loggedCfg, autoRecord: false } },
    view: "开播监控",
  },
  { name: "monitor-empty", setup: { ffmpeg: ffmpegFound }, view: "开播监控" },
  { name: "tasks-all", setup: full, view: "任务与文件" },
  {
    name: "tasks-split-filter",
    setup: full,
    view: "任务与文件",
    act: async (page) => page.getByRole("button", { name: "分割", exact: true }).click(),
  },
  { name: "tasks-empty", setup: {}, view: "任务与文件" },
  {
    name: "transcode-with-media",
    setup: { ...full, dialogs: { file: "D:\\素材\\发布会全程.mp4" } },
    view: "视频转码",
    act: async (page) => page.getByRole("button", { name: "选择文件" }).click(),
  },
  {
    name: "transcode-remux",
    setup: full,
    view: "视频转码",
    act: async (page) => page.getByRole("button", { name: /极速转封装/ }).click(),
  },
  {
    name: "split-trim",
    setup: { ...full, dialogs: { file: "D:\\素材\\采访原片.mov" } },
    view: "视频分割",
    act: async (page) => {
      await page.getByRole("button", { name: "选择文件" }).click();
      await page.getByRole("button", { name: "截取片段" }).click();
    },
  },
  {
    name: "split-piece",
    setup: { ...full, dialogs: { file: "D:\\素材\\采访原片.mov" } },
    view: "视频分割",
    act: async (page) => {
      await page.getByRole("button", { name: "选择文件" }).click();
      await page.getByRole("button", { name: "按固定时长" }).click();
    },
  },
  {
    name: "settings-missing-downloading",
    setup: {},
    view: "设置",
    act: async (page) => {
      await page.getByRole("button", { name: "一键下载安装 FFmpeg" }).click();
      await page.evaluate(() =>
        window.__mock.emit("ffmpeg:download", {
          downloaded: 35651584,
          message: "正在下载 FFmpeg…",
          percent: 41.3,
          phase: "downloading",
          total: 86298132,
        }),
      );
    },
  },
  {
    name: "settings-found-logged-paste",
    setup: full,
    view: "设置",
    act: async (page) => page.getByRole("button", { name: "粘贴 Cookie" }).click(),
  },
  {
    name: "settings-defaults",
    setup: full,
    view: "设置",
    act: async (page) => {
      await page.locator(".main").evaluate((m) => (m.scrollTop = m.scrollHeight));
    },
  },
  {
    name: "notices",
    setup: {},
    act: async (page) => {
      await page.getByRole("button", { name: "开始录制" }).click();
      await page.getByRole("button", { name: "解析" }).click();
      await page.evaluate(() =>
        window.__mock.set("resolve_room", {
          value: {
            isLive: false,
            statusText: "未开播",
            nickname: "厨房里的阿美",
            webRid: "222333444",
            qualities: [],
            hasStream: false,
          },
        }),
      );
      await page.getByLabel("直播间链接").first().fill("222333444");
      await page.getByRole("button", { name: "解析" }).click();
    },
  },
  { name: "min-record", setup: full, viewport: small },
  { name: "min-tasks", setup: full, view: "任务与文件", viewport: small },
  { name: "min-monitor", setup: full, view: "开播监控", viewport: small },
  { name: "min-settings", setup: full, view: "设置", viewport: small },
  {
    name: "min-transcode",
    setup: { ...full, dialogs: { file: "D:\\素材\\发布会全程.mp4" } },
    view: "视频转码",
    viewport: small,
    act: async (page) => page.getByRole("button", { name: "选择文件" }).click(),
  },
];

const server = await startServer();
const { browser, close } = await launchBrowser();
const sessions = new Map();
try {
  for (const shot of shots) {
    const size = shot.viewport || { width: 1240, height: 800 };
    const key = `${size.width}x${size.height}`;
    if (!sessions.has(key)) sessions.set(key, await openSession(browser, server.url, size));
    const { page, errors, load } = sessions.get(key);
    await load(shot.setup);
    if (shot.view) await showView(page, shot.view);
    if (shot.act) await shot.act(page);
    await settle(page);
    const file = join(out, `${shot.name}.png`);
    await page.screenshot({ path: file });
    if (errors.length) console.log(`${shot.name}: page errors: ${errors.join("; ")}`);
    console.log(file);
  }
} finally {
  await close();
  await server.close();
}
