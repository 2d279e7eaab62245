// Canned records for the harness: tasks of every status, monitors of every status, a live room.

const task = (id, kind, status, extra = {}) => ({
  id,
  kind,
  title: "",
  sub: "",
  status,
  progress: 0,
  elapsed: 0,
  total: 0,
  size: 0,
  speed: "",
  output: "",
  message: "",
  createdAt: "2026-01-01 12:00:00",
  room: "",
  ...extra,
});

export const tasks = [
  task("t-rec-run", "record", "running", {
    title: "小鹿带货直播间",
    sub: "原画 · TS · 30 分钟一段",
    elapsed: 1834.6,
    size: 734003200,
    speed: "1.01x",
    output: "D:\\录播\\小鹿带货直播间_20260101_120000.ts",
    message: "录制中（第 2 段）",
    createdAt: "2026-01-01 12:00:00",
    room: "123456789",
  }),
  task("t-rec-connect", "record", "running", {
    title: "深夜电台 · 阿青",
    sub: "高清 · FLV",
    message: "正在连接直播流…",
    createdAt: "2026-01-01 12:05:12",
    room: "987654321",
  }),
  task("t-tc-run", "transcode", "running", {
    title: "发布会全程.mp4",
    sub: "H.265 重编码",
    progress: 0.463,
    elapsed: 1668,
    total: 3602,
    size: 251658240,
    speed: "3.4x",
    output: "D:\\素材\\发布会全程_h265.mp4",
    message: "转码中",
    createdAt: "2026-01-01 11:58:40",
  }),
  task("t-rec-done", "record", "done", {
    title: "小鹿带货直播间",
    sub: "原画 · TS",
    progress: 1,
    elapsed: 3600,
    size: 1503238553,
    output: "D:\\录播\\小鹿带货直播间_20260101_100000.mp4",
    message: "录制完成，已转封装为 MP4",
    createdAt: "2026-01-01 10:00:00",
  }),
  task("t-split-done", "split", "done", {
    title: "采访原片.mov",
    sub: "平均分成 3 段",
    progress: 1,
    elapsed: 1500,
    total: 1500,
    size: 812646400,
    output: "D:\\素材\\采访原片_分段",
    message: "完成，共 3 个文件",
    createdAt: "2026-01-01 09:41:03",
  }),
  task("t-tc-failed", "transcode", "failed", {
    title: "损坏的文件.flv",
    sub: "H.264 压缩",
    message: "Invalid data found when processing input",
    createdAt: "2026-01-01 09:30:00",
  }),
  task("t-split-stopped", "split", "stopped", {
    title: "长视频.mkv",
    sub: "截取片段",
    progress: 0.31,
    elapsed: 93,
    total: 300,
    size: 31457280,
    output: "D:\\素材\\长视频_00h01m00s-00h06m00s.mkv",
    message: "已停止",
    createdAt: "2026-01-01 09:12:44",
  }),
  task("t-pending", "split", "pending", {
    title: "排队中的视频.mp4",
    sub: "按固定时长",
    createdAt: "2026-01-01 09:10:00",
  }),
  task("t-other", "probe", "done", {
    title: "未知类型的任务",
    message: "这是一条旧记录",
    createdAt: "2025-12-31 23:59:59",
  }),
];

const monitor = (id, extra) => ({
  id,
  webRid: "",
  note: "",
  enabled: true,
  status: "offline",
  lastCheck: "2026-01-01 12:10:00",
  title: "",
  nickname: "",
  cover: "",
  taskId: "",
  quality: "",
  segmentMinutes: 0,
  error: "",
  ...extra,
});

export const monitors = [
  monitor("m-rec", {
    webRid: "123456789",
    note: "客户 A",
    status: "recording",
    title: "新年好物节 · 全场五折",
    nickname: "小鹿带货直播间",
    cover: "https://p3-webcast.douyinpic.com/cover-1.jpg",
    taskId: "t-rec-run",
  }),
  monitor("m-live", { webRid: "555666777", status: "live", title: "周末户外骑行", nickname: "骑行的老王" }),
  monitor("m-off", { webRid: "222333444", status: "offline", title: "每晚八点见", nickname: "厨房里的阿美" }),
  monitor("m-bad", {
    webRid: "888999000",
    status: "unknown",
    nickname: "",
    lastCheck: "2026-01-01 12:09:30",
    error: "直播间接口返回 HTTP 403 Forbidden",
  }),
  monitor("m-paused", {
    webRid: "101010101",
    enabled: false,
    status: "live",
    title: "游戏夜",
    nickname: "阿青打游戏",
    note: "暂停",
  }),
];

export const room = {
  webRid: "123456789",
  roomId: "7321456987456321456",
  isLive: true,
  statusText: "直播中",
  title: "新年好物节 · 全场五折，今晚八点上新，家居好物、零食饮料、美妆个护一次逛够，关注主播不迷路",
  nickname: "小鹿带货直播间",
  avatar: "",
  cover: "",
  userCount: "1.2万人在看",
  qualities: [
    { key: "origin", label: "原画", kind: "flv", url: "https://pull/origin.flv" },
    { key: "FULL_HD1", label: "超清/蓝光", kind: "flv", url: "https://pull/uhd.flv" },
    { key: "FULL_HD1", label: "超清/蓝光 · HLS", kind: "hls", url: "https://pull/uhd.m3u8" },
    { key: "hd", label: "高清", kind: "flv", url: "https://pull/hd.flv" },
    { key: "hls", label: "原画", kind: "hls", url: "https://pull/index.m3u8" },
  ],
  hasStream: true,
  debug: "",
};

export const media = {
  path: "",
  duration: 1500.48,
  size: 812646400,
  width: 1920,
  height: 1080,
  vcodec: "h264",
  acodec: "aac",
  fps: "29.97",
  bitrate: 4332000,
  format: "QuickTime / MOV",
};

export const ffmpegFound = {
  found: true,
  path: "C:\\Users\\me\\AppData\\Roaming\\com.orvath.lumivex\\bin\\ffmpeg.exe",
  version: "ffmpeg version 7.1-essentials_build Copyright (c) 2000-2024 the FFmpeg developers",
  ffprobe: true,
  downloaded: true,
  bundled: false,
};

export const loggedCfg = {
  cookie: "sessionid=0123456789abcdef; ttwid=1%7Cabc",
  cookieSavedAt: "2026-01-01 08:00:00",
};
