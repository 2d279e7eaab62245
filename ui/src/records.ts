// The native side's JSON records, as far as the page reads them.

export interface TaskRecord {
  id: string;
  kind: string;
  title: string;
  sub: string;
  status: string;
  progress: number | null;
  elapsed: number | null;
  total: number | null;
  size: number;
  speed: string;
  output: string;
  message: string;
  createdAt: string;
  room: string;
}

export interface Monitor {
  id: string;
  webRid: string;
  note: string;
  enabled: boolean;
  status: string;
  lastCheck: string;
  title: string;
  nickname: string;
  cover: string;
  taskId: string;
  quality: string;
  segmentMinutes: number;
  error: string;
}

export interface Config {
  cookie: string;
  cookieSavedAt: string;
  outDir: string;
  ffmpegPath: string;
  segmentMinutes: number;
  container: string;
  autoRemuxMp4: boolean;
  deleteSrc: boolean;
  quality: string;
  monitorInterval: number;
  autoRecord: boolean;
  reconnect: boolean;
  splitByProduct: boolean;
  productOnly: boolean;
  userAgent: string;
  [key: string]: unknown;
}

export interface StreamQuality {
  key: string;
  label: string;
  kind: string;
  url: string;
}

export interface RoomInfo {
  webRid: string;
  roomId: string;
  isLive: boolean;
  statusText: string;
  title: string;
  nickname: string;
  avatar: string;
  cover: string;
  userCount: string;
  qualities: StreamQuality[];
  hasStream: boolean;
  debug: string;
}

export interface MediaInfo {
  path: string;
  duration: number | null;
  size: number;
  width: number;
  height: number;
  vcodec: string;
  acodec: string;
  fps: string;
  bitrate: number;
  format: string;
}

export interface FfmpegStatus {
  found: boolean;
  path: string;
  version: string;
  ffprobe: boolean;
  downloaded: boolean;
  bundled: boolean;
}

export interface DownloadProgress {
  phase: string;
  downloaded: number;
  total: number;
  percent: number;
  message: string;
}

export interface LoginState {
  logged: boolean;
  message: string;
  savedAt: string;
  length: number;
}

export interface AppInfo {
  version: string;
  [key: string]: unknown;
}
