// The frame: sidebar with navigation, top bar, the selected view and the notice stack.
import { useCallback, useEffect, useState } from "preact/hooks";
import { appInfo, ffmpegStatus } from "./api";
import { useStore } from "./context";
import { shortFfmpegVersion, versionLabel } from "./format";
import { Icon, type IconName } from "./icons";
import { currentNotices, watchNotices } from "./notices";
import type { FfmpegStatus } from "./records";
import { frameTexts, views, type ViewKey } from "./texts";
import { MonitorView } from "./views/MonitorView";
import { RecordView } from "./views/RecordView";
import { SettingsView } from "./views/SettingsView";
import { SplitView } from "./views/SplitView";
import { TasksView } from "./views/TasksView";
import { TranscodeView } from "./views/TranscodeView";
import { Button, Pill } from "./widgets";

const navIcons: Record<ViewKey, IconName> = {
  record: "record",
  monitor: "eye",
  tasks: "list",
  transcode: "swap",
  split: "scissors",
  settings: "sliders",
};

function Notices() {
  const [, setTick] = useState(0);
  useEffect(() => watchNotices(() => setTick((n) => n + 1)), []);
  return (
    <div class="notices" role="status" aria-live="polite">
      {currentNotices().map((n) => (
        <div key={n.id} class={`notice notice-${n.type}`}>
          {n.text}
        </div>
      ))}
    </div>
  );
}

function Dot({ on, children }: { on: boolean; children: string }) {
  return (
    <div class="foot-line">
      <span class={on ? "dot dot-on" : "dot dot-off"} />
      {children}
    </div>
  );
}

export function App() {
  const [{ tasks, monitors, cfg }] = useStore();
  const [view, setView] = useState<ViewKey>("record");
  const [ff, setFf] = useState<FfmpegStatus | null>(null);
  const [version, setVersion] = useState(frameTexts.fallbackVersion);

  const readFfmpeg = useCallback(async () => {
    try {
      setFf(await ffmpegStatus());
    } catch {
      // The last status stays.
    }
  }, []);

  useEffect(() => {
    void readFfmpeg();
    appInfo()
      .then((info) => {
        if (typeof info?.version === "string") setVersion(versionLabel(info.version));
      })
      .catch(() => undefined);
    const changed = () => void readFfmpeg();
    window.addEventListener("ffmpeg-changed", changed);
    return () => window.removeEventListener("ffmpeg-changed", changed);
  }, [readFfmpeg]);

  const found = ff?.found === true;
  const running = tasks.filter((t) => t.status === "running").length;
  const watching = monitors.filter((m) => m.enabled).length;
  const badges: Partial<Record<ViewKey, number>> = { tasks: running, monitor: watching };
  const current = views.find((v) => v.key === view)!;

  const navEntry = (v: (typeof views)[number]) => (
    <button
      type="button"
      key={v.key}
      class={v.key === view ? "nav-item nav-on" : "nav-item"}
      aria-current={v.key === view ? "page" : undefined}
      onClick={() => setView(v.key)}
    >
      <Icon name={navIcons[v.key]} size={17} />
      <span class="nav-name">{v.name}</span>
      {(badges[v.key] ?? 0) > 0 && <span class="badge">{badges[v.key]}</span>}
    </button>
  );

  let content;
  switch (view) {
    case "record":
      content = <RecordView ffmpegOk={found} />;
      break;
    case "monitor":
      content = <MonitorView />;
      break;
    case "tasks":
      content = <TasksView />;
      break;
    case "transcode":
      content = <TranscodeView ffmpegOk={found} />;
      break;
    case "split":
      content = <SplitView ffmpegOk={found} />;
      break;
    case "settings":
      content = <SettingsView ff={ff} onFfmpegChanged={readFfmpeg} />;
      break;
  }

  return (
    <div class="frame">
      <aside class="side">
        <div class="brand">
          <div class="logo">
            <Icon name="bolt" size={18} />
          </div>
          <div>
            <div class="brand-name">{frameTexts.brand}</div>
            <div class="brand-line">{frameTexts.brandLine(version)}</div>
          </div>
        </div>
        <nav class="nav">
          {views.slice(0, 3).map(navEntry)}
          <div class="nav-sep" role="separator" />
          {views.slice(3).map(navEntry)}
        </nav>
        <div class="side-foot">
          <Dot on={found}>{found ? frameTexts.ffmpegReady : frameTexts.ffmpegMissing}</Dot>
          <Dot on={!!cfg?.cookie}>{cfg?.cookie ? frameTexts.cookieSaved : frameTexts.guest}</Dot>
          {found && ff?.version && <div class="foot-version">{shortFfmpegVersion(ff.version)}</div>}
        </div>
      </aside>
      <div class="main">
        <header class="top">
          <div class="top-titles">
            <h1 class="top-title">{current.name}</h1>
            <div class="top-sub">{current.subtitle}</div>
          </div>
          <div class="top-right">
            {running > 0 && <Pill tone="run">{frameTexts.running(running)}</Pill>}
            {!found && (
              <Button variant="primary" small icon="download" onClick={() => setView("settings")}>
                {frameTexts.install}
              </Button>
            )}
          </div>
        </header>
        <main class="content" key={view}>
          {content}
        </main>
      </div>
      <Notices />
    </div>
  );
}
