// Formats and labels shared by the views.
import type { StreamQuality } from "./records";
import { kindTexts, monitorTexts, otherQualityLabel, QUALITY_LABELS, statusTexts } from "./texts";

export type Tone = "live" | "ok" | "run" | "err" | "warn" | "muted";

const sizeUnits = ["B", "KB", "MB", "GB", "TB"];

export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < sizeUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = value >= 100 || unit === 0 ? 0 : 1;
  return `${value.toFixed(digits)} ${sizeUnits[unit]}`;
}

const two = (n: number) => String(n).padStart(2, "0");

export function formatDuration(seconds: number | null | undefined): string {
  if (!seconds || !(seconds > 0)) return "00:00:00";
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  return `${two(h)}:${two(m)}:${two(whole % 60)}`;
}

export function statusPill(status: string): { text: string; tone: Tone } {
  switch (status) {
    case "running":
      return { text: statusTexts.running, tone: "run" };
    case "done":
      return { text: statusTexts.done, tone: "ok" };
    case "failed":
      return { text: statusTexts.failed, tone: "err" };
    case "stopped":
      return { text: statusTexts.stopped, tone: "warn" };
    default:
      return { text: statusTexts.pending, tone: "muted" };
  }
}

// A paused monitor shows paused whatever it last saw.
export function monitorPill(enabled: boolean, status: string): { text: string; tone: Tone } {
  if (!enabled) return { text: monitorTexts.paused, tone: "muted" };
  switch (status) {
    case "live":
      return { text: monitorTexts.live, tone: "live" };
    case "recording":
      return { text: monitorTexts.recording, tone: "run" };
    case "offline":
      return { text: monitorTexts.offline, tone: "muted" };
    default:
      return { text: monitorTexts.abnormal, tone: "warn" };
  }
}

// A known kind gets its label and colour; any other kind is shown as its own text.
export function kindLabel(kind: string): { text: string; known: boolean } {
  const labels: Record<string, string> = kindTexts;
  return Object.prototype.hasOwnProperty.call(labels, kind)
    ? { text: labels[kind], known: true }
    : { text: kind, known: false };
}

// "7.3.0" is shown as "7.3".
export function versionLabel(version: string): string {
  return version.endsWith(".0") ? version.slice(0, -2) : version;
}

// ffmpeg's first version line without its "ffmpeg version " lead, cut for the sidebar.
export function shortFfmpegVersion(version: string): string {
  return version.replace(/^ffmpeg version\s*/i, "").slice(0, 26);
}

// The source path without its extension: a final point followed by characters that are neither
// a point nor a path separator.
export function withoutExtension(path: string): string {
  return path.replace(/\.[^./\\]+$/, "");
}

// The number a field holds, or NaN when it holds none.
export function fieldNumber(text: string): number {
  return text.trim() === "" ? NaN : Number(text);
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// Share of a task's bar, 0..1, with missing values as 0.
export function barShare(progress: number | null | undefined): number {
  return clamp(Number(progress) || 0, 0, 1);
}

// A field for an unsigned whole number: empty, negative or not a number gives 0.
export function wholeOrZero(text: string): number {
  const n = fieldNumber(text);
  return Number.isFinite(n) && n > 0 ? Math.round(n) : 0;
}

// The field's number, or the fallback when it holds none.
export function numberOr(text: string, fallback: number): number {
  const n = fieldNumber(text);
  return Number.isFinite(n) ? n : fallback;
}

// Split into equal parts: 2 to 99 of them.
export function partCount(text: string): number {
  return Math.round(clamp(numberOr(text, 2), 2, 99));
}

// Fixed-length pieces: the length in whole seconds, at least 1.
export function pieceSeconds(minutesText: string): number {
  return Math.max(1, Math.round(numberOr(minutesText, 0) * 60));
}

// How many fixed-length pieces a file of that duration gives, at least 1.
export function pieceFiles(duration: number, minutesText: string): number {
  return Math.max(1, Math.ceil(duration / Math.max(1, numberOr(minutesText, 0) * 60)));
}

// The label of a stream quality key ("HD1" is "高清"), keys compared exactly.
export function qualityLabel(key: string): string {
  return QUALITY_LABELS.get(key) ?? otherQualityLabel;
}

// A room's stream lines as choices. A room often has an FLV and an HLS line of one quality, so a
// choice names its line by key and kind together (shown as its label and kind); the value shown is
// the chosen key's line of the chosen kind, else its first line, else an entry of its own.
export interface LineChoice {
  key: string;
  name: string;
  quality: string;
  kind: string;
}

export function lineChoices(
  lines: StreamQuality[],
  quality: string,
  kind: string,
): { choices: LineChoice[]; value: string } {
  const choices = lines.map((q) => ({
    key: `${q.kind}|${q.key}`,
    name: `${q.label}（${q.kind.toUpperCase()}）`,
    quality: q.key,
    kind: q.kind,
  }));
  const chosen =
    choices.find((c) => c.quality === quality && c.kind === kind) ??
    choices.find((c) => c.quality === quality);
  if (chosen) return { choices, value: chosen.key };
  const own = { key: `|${quality}`, name: qualityLabel(quality), quality, kind: "" };
  return { choices: [...choices, own], value: own.key };
}

// The choices of a quality list with the chosen key among them: a key that is none of the
// choices (a stream key such as "HD1" saved from a room's own list) gets an entry of its own,
// named by its label, so the list still shows what is chosen.
export function withChosen<C extends { key: string; name: string }>(choices: C[], chosen: string): C[] {
  if (!chosen || choices.some((c) => c.key === chosen)) return choices;
  return [...choices, { key: chosen, name: qualityLabel(chosen) } as C];
}
