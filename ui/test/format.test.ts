import assert from "node:assert/strict";
import { test } from "node:test";
import {
  formatDuration,
  formatSize,
  kindLabel,
  lineChoices,
  monitorPill,
  partCount,
  pieceFiles,
  pieceSeconds,
  shortFfmpegVersion,
  statusPill,
  versionLabel,
  wholeOrZero,
  withChosen,
  withoutExtension,
} from "../src/format";

test("formatSize picks the unit and the decimals", () => {
  const cases: [number | undefined, string][] = [
    [undefined, "0 B"],
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [102399, "100.0 KB"],
    [102400, "100 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [1503238553, "1.4 GB"],
    [5 * 1024 ** 4, "5.0 TB"],
    [2048 * 1024 ** 4, "2048 TB"],
  ];
  for (const [bytes, text] of cases) assert.equal(formatSize(bytes), text, `${bytes}`);
});

test("formatDuration writes whole seconds as hh:mm:ss", () => {
  const cases: [number | null | undefined, string][] = [
    [undefined, "00:00:00"],
    [null, "00:00:00"],
    [0, "00:00:00"],
    [-5, "00:00:00"],
    [NaN, "00:00:00"],
    [0.9, "00:00:00"],
    [59.99, "00:00:59"],
    [3599.9, "00:59:59"],
    [3661, "01:01:01"],
    [360000, "100:00:00"],
  ];
  for (const [s, text] of cases) assert.equal(formatDuration(s), text, `${s}`);
});

test("status pills, kind labels and monitor pills", () => {
  assert.deepEqual(statusPill("running"), { text: "进行中", tone: "run" });
  assert.deepEqual(statusPill("done"), { text: "已完成", tone: "ok" });
  assert.deepEqual(statusPill("failed"), { text: "失败", tone: "err" });
  assert.deepEqual(statusPill("stopped"), { text: "已停止", tone: "warn" });
  for (const other of ["pending", "", "whatever"])
    assert.deepEqual(statusPill(other), { text: "等待中", tone: "muted" });

  assert.deepEqual(kindLabel("record"), { text: "录制", known: true });
  assert.deepEqual(kindLabel("split"), { text: "分割", known: true });
  assert.deepEqual(kindLabel("transcode"), { text: "转码", known: true });
  assert.deepEqual(kindLabel("probe"), { text: "probe", known: false });
  assert.deepEqual(kindLabel("toString"), { text: "toString", known: false });

  assert.deepEqual(monitorPill(true, "live"), { text: "直播中", tone: "live" });
  assert.deepEqual(monitorPill(true, "recording"), { text: "录制中", tone: "run" });
  assert.deepEqual(monitorPill(true, "offline"), { text: "未开播", tone: "muted" });
  assert.deepEqual(monitorPill(true, "unknown"), { text: "检测异常", tone: "warn" });
  assert.deepEqual(monitorPill(true, "odd"), { text: "检测异常", tone: "warn" });
  assert.deepEqual(monitorPill(false, "live"), { text: "已暂停", tone: "muted" });
});

test("version texts", () => {
  assert.equal(versionLabel("7.3.0"), "7.3");
  assert.equal(versionLabel("7.3.10"), "7.3.10");
  assert.equal(versionLabel("8.0.0"), "8.0");
  assert.equal(
    shortFfmpegVersion("ffmpeg version 7.1-essentials_build Copyright (c) 2000-2024"),
    "7.1-essentials_build Copyr",
  );
  assert.equal(shortFfmpegVersion("FFmpeg Version   6.0"), "6.0");
  assert.equal(shortFfmpegVersion("n7.0 built by hand"), "n7.0 built by hand");
});

test("field numbers and split figures", () => {
  assert.equal(wholeOrZero(""), 0);
  assert.equal(wholeOrZero("  "), 0);
  assert.equal(wholeOrZero("abc"), 0);
  assert.equal(wholeOrZero("-3"), 0);
  assert.equal(wholeOrZero("45"), 45);
  assert.equal(wholeOrZero("2.6"), 3);

  assert.equal(pieceSeconds("0.5"), 30);
  assert.equal(pieceSeconds("10"), 600);
  assert.equal(pieceSeconds("0.001"), 1);
  assert.equal(pieceSeconds(""), 1);

  assert.equal(pieceFiles(1500, "10"), 3);
  assert.equal(pieceFiles(0, "10"), 1);
  assert.equal(pieceFiles(1200, "10"), 2);

  assert.equal(partCount("5"), 5);
  assert.equal(partCount("1"), 2);
  assert.equal(partCount("500"), 99);
  assert.equal(partCount(""), 2);
});

test("the source path without its extension", () => {
  assert.equal(withoutExtension("D:\\素材\\a.b\\clip.mp4"), "D:\\素材\\a.b\\clip");
  assert.equal(withoutExtension("D:\\素材\\a.b\\clip"), "D:\\素材\\a.b\\clip");
  assert.equal(withoutExtension("/home/me/v.tar.gz"), "/home/me/v.tar");
  assert.equal(withoutExtension("/home/me.d/clip"), "/home/me.d/clip");
  assert.equal(withoutExtension("clip."), "clip.");
});

test("a chosen quality outside the list gets an entry of its own", () => {
  const names = [
    { key: "origin", name: "原画" },
    { key: "hd", name: "高清" },
  ];
  const cases: [string, string[]][] = [
    ["FULL_HD1", ["origin", "hd", "FULL_HD1"]],
    ["hd", ["origin", "hd"]],
    ["", ["origin", "hd"]],
  ];
  for (const [chosen, keys] of cases) {
    assert.deepEqual(
      withChosen(names, chosen).map((c) => c.key),
      keys,
      chosen,
    );
  }
  // Named by its label, as the room's list named it.
  const named: [string, string][] = [
    ["FULL_HD1", "超清/蓝光"],
    ["HD1", "高清"],
    ["SD2", "流畅"],
    ["ao", "仅音频"],
    ["ORIGIN", "其他"],
    ["constructor", "其他"],
  ];
  for (const [chosen, name] of named) assert.equal(withChosen(names, chosen)[2].name, name, chosen);
});

test("a room's lines are told apart by kind, and the chosen one is shown", () => {
  const lines = [
    { key: "origin", label: "原画", kind: "flv", url: "a" },
    { key: "FULL_HD1", label: "超清/蓝光", kind: "flv", url: "b" },
    { key: "FULL_HD1", label: "超清/蓝光 · HLS", kind: "hls", url: "c" },
  ];
  const { choices } = lineChoices(lines, "origin", "flv");
  assert.deepEqual(
    choices.map((c) => [c.name, c.quality, c.kind]),
    [
      ["原画（FLV）", "origin", "flv"],
      ["超清/蓝光（FLV）", "FULL_HD1", "flv"],
      ["超清/蓝光 · HLS（HLS）", "FULL_HD1", "hls"],
    ],
  );
  assert.equal(new Set(choices.map((c) => c.key)).size, 3);
  const shown = (quality: string, kind: string) => {
    const { choices, value } = lineChoices(lines, quality, kind);
    const line = choices.find((c) => c.key === value)!;
    return [line.name, choices.length];
  };
  assert.deepEqual(shown("FULL_HD1", "hls"), ["超清/蓝光 · HLS（HLS）", 3]);
  assert.deepEqual(shown("FULL_HD1", "flv"), ["超清/蓝光（FLV）", 3]);
  assert.deepEqual(shown("FULL_HD1", ""), ["超清/蓝光（FLV）", 3]);
  assert.deepEqual(shown("HD1", ""), ["高清", 4]);
});
