// One wrapper per native command the page sends.
import { invoke } from "./bridge";
import type {
  AppInfo,
  Config,
  FfmpegStatus,
  LoginState,
  MediaInfo,
  Monitor,
  RoomInfo,
  TaskRecord,
} from "./records";

export interface RecordOptions {
  input: string;
  streamUrl: string;
  quality: string;
  segmentMinutes: number;
  container: string;
  outDir: string;
  rotate: boolean;
  reconnect: boolean;
  splitByProduct: boolean;
  productOnly: boolean;
  kind: string;
}

export interface TranscodeOptions {
  input: string;
  output: string;
  mode: string;
  crf: number;
  preset: string;
  height: number;
  fps: number;
  audioBitrate: number;
  deleteSource: boolean;
}

export interface SplitOptions {
  input: string;
  outDir: string;
  mode: string;
  precise: boolean;
  pieceSeconds: number;
  pieceCount: number;
  start: number;
  end: number;
}

export const appInfo = () => invoke<AppInfo>("app_info");
export const getConfig = () => invoke<Config>("get_config");
export const saveConfig = (cfg: Config) => invoke<Config>("save_config", { cfg });
export const ffmpegStatus = () => invoke<FfmpegStatus>("ffmpeg_status");
export const installFfmpeg = () => invoke<null>("install_ffmpeg");
export const setFfmpegPath = (path: string) => invoke<Config>("set_ffmpeg_path", { path });
export const probeMedia = (path: string) => invoke<MediaInfo>("probe_media", { path });
export const resolveRoom = (input: string) => invoke<RoomInfo>("resolve_room", { input });
export const startRecord = (opts: RecordOptions) =>
  invoke<{ room: RoomInfo; task: TaskRecord }>("start_record", { opts });
export const stopTask = (id: string) => invoke<null>("stop_task", { id });
export const listTasks = () => invoke<TaskRecord[]>("list_tasks");
export const clearFinishedTasks = () => invoke<TaskRecord[]>("clear_finished_tasks");
export const removeTask = (id: string) => invoke<TaskRecord[]>("remove_task", { id });
export const listMonitors = () => invoke<Monitor[]>("list_monitors");
export const addMonitor = (input: string, note: string, quality: string, segmentMinutes: number) =>
  invoke<Monitor>("add_monitor", { input, note, quality, segmentMinutes });
export const removeMonitor = (id: string) => invoke<Monitor[]>("remove_monitor", { id });
export const toggleMonitor = (id: string, enabled: boolean) =>
  invoke<Monitor[]>("toggle_monitor", { id, enabled });
export const checkMonitor = (id: string) => invoke<Monitor | null>("check_monitor", { id });
export const checkAllMonitors = () => invoke<Monitor[]>("check_all_monitors");
export const transcode = (opts: TranscodeOptions) => invoke<TaskRecord>("transcode", { opts });
export const split = (opts: SplitOptions) => invoke<TaskRecord>("split", { opts });
export const reveal = (path: string) => invoke<null>("reveal_path", { path });
export const openPath = (path: string) => invoke<null>("open_path", { path });
export const loginState = () => invoke<LoginState>("login_state");
export const saveCookie = (cookie: string) => invoke<LoginState>("save_cookie", { cookie });
export const clearCookie = () => invoke<null>("clear_cookie");
export const openLoginWindow = () => invoke<null>("open_login_window");
export const readLoginCookie = () => invoke<LoginState & { count: number }>("read_login_cookie");
