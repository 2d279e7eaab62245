// Settings view: ffmpeg, the live-site account, the recording defaults and the usage notes.
import { useEffect, useRef, useState } from "preact/hooks";
import {
  clearCookie,
  ffmpegStatus,
  installFfmpeg,
  loginState,
  openLoginWindow,
  readLoginCookie,
  saveCookie,
  setFfmpegPath,
} from "../api";
import { errorText, listen, openDialog, type Unlisten } from "../bridge";
import { useStore } from "../context";
import { barShare, formatSize, wholeOrZero, withChosen } from "../format";
import { orNotice, toast } from "../notices";
import type { Config, DownloadProgress, FfmpegStatus, LoginState } from "../records";
import { commonTexts, QUALITY_NAMES, settingsTexts as T } from "../texts";
import { ChoiceField, FolderField, NumberField } from "../fields";
import { Bar, Button, Card, InfoLines, Pill, Switch } from "../widgets";

// The executable has the ".exe" suffix only on Windows; elsewhere a filter on it would hide ffmpeg.
const exeFilter = navigator.userAgent.includes("Windows") ? [T.pickFilter] : undefined;

function announceFfmpegChange() {
  window.dispatchEvent(new Event("ffmpeg-changed"));
}

function ffmpegSource(ff: FfmpegStatus | null): string {
  if (ff?.bundled) return T.bundled;
  if (ff?.downloaded) return T.downloaded;
  if (ff?.found) return T.system;
  return commonTexts.dash;
}

function FfmpegCard({
  ff,
  onFfmpegChanged,
}: {
  ff: FfmpegStatus | null;
  onFfmpegChanged: () => Promise<void>;
}) {
  const [, store] = useStore();
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const reread = useRef(onFfmpegChanged);
  reread.current = onFfmpegChanged;

  // Download progress is followed only while this view is shown.
  useEffect(() => {
    let off: Unlisten | undefined;
    let left = false;
    listen<DownloadProgress>("ffmpeg:download", (e) => {
      setProgress(e.payload);
      if (e.payload.phase === "done" || e.payload.phase === "error") {
        void reread.current();
        announceFfmpegChange();
      }
    })
      .then((unlisten) => (left ? unlisten() : (off = unlisten)))
      .catch(() => undefined);
    return () => {
      left = true;
      off?.();
    };
  }, []);

  const found = ff?.found === true;
  const busy = progress?.phase === "downloading" || progress?.phase === "extract";

  async function download() {
    setProgress({ phase: "connect", downloaded: 0, total: 0, percent: 0, message: T.preparing });
    try {
      await installFfmpeg();
      toast("info", T.downloadStarted);
    } catch (e) {
      toast("err", errorText(e));
    }
  }

  async function redetect() {
    await onFfmpegChanged();
    toast("info", T.redetected);
  }

  const byHand = () =>
    orNotice(async () => {
      const path = await openDialog({ title: T.pickDialog, multiple: false, filters: exeFilter });
      if (!path) return;
      await setFfmpegPath(path);
      // The stored settings now hold the new path; later saves start from them.
      await store.refreshCfg();
      const status = await ffmpegStatus();
      if (status.found) toast("ok", T.recognised(status.version));
      else toast("err", T.notUsable);
      await onFfmpegChanged();
      announceFfmpegChange();
    });

  return (
    <Card
      title={T.ffCard}
      hint={T.ffHint}
      right={<Pill tone={found ? "ok" : "err"}>{found ? T.ready : T.missing}</Pill>}
    >
      <InfoLines
        rows={[
          [T.path, ff?.path ? <span class="mono">{ff.path}</span> : commonTexts.dash],
          [T.version, ff?.version || commonTexts.dash],
          [T.ffprobe, ff?.ffprobe ? T.ffprobeFound : T.ffprobeMissing],
          [T.source, ffmpegSource(ff)],
        ]}
      />
      <div class="actions">
        <Button variant="primary" icon="download" disabled={busy} onClick={download}>
          {found ? T.redownload : T.download}
        </Button>
        <Button icon="refresh" onClick={redetect}>
          {T.redetect}
        </Button>
        <Button onClick={byHand}>{T.byHand}</Button>
      </div>
      {progress && (
        <div class="download">
          <div class="download-line">
            {progress.message}
            {progress.total !== 0 &&
              ` （${formatSize(progress.downloaded)} / ${formatSize(progress.total)}）`}
          </div>
          <Bar share={progress.phase === "done" ? 1 : barShare(progress.percent / 100)} />
        </div>
      )}
    </Card>
  );
}

function AccountCard() {
  const [{ cfg }, store] = useStore();
  const [login, setLogin] = useState<LoginState | null>(null);
  const [pasteShown, setPasteShown] = useState(false);
  const [pasted, setPasted] = useState("");

  const savedAt = cfg?.cookieSavedAt;
  useEffect(() => {
    loginState()
      .then(setLogin)
      .catch(() => undefined);
  }, [savedAt]);

  const openLogin = () =>
    orNotice(async () => {
      await openLoginWindow();
      toast("info", T.loginOpened);
    });

  const readLogin = () =>
    orNotice(async () => {
      const state = await readLoginCookie();
      setLogin(state);
      await store.refreshCfg();
      toast("ok", state.message);
    });

  const savePasted = () =>
    orNotice(async () => {
      const cookie = pasted.trim();
      if (!cookie) {
        toast("err", T.emptyCookie);
        return;
      }
      const state = await saveCookie(cookie);
      setLogin(state);
      setPasteShown(false);
      setPasted("");
      await store.refreshCfg();
      toast("ok", state.message);
    });

  const clear = () =>
    orNotice(async () => {
      await clearCookie();
      setLogin({ logged: false, message: T.cleared, savedAt: "", length: 0 });
      await store.refreshCfg();
      toast("info", T.clearedNotice);
    });

  return (
    <Card
      title={T.accountCard}
      hint={T.accountHint}
      right={<Pill tone={login?.logged ? "ok" : "muted"}>{login?.logged ? T.logged : T.guest}</Pill>}
    >
      <InfoLines
        rows={[
          [T.state, login?.message || T.notLogged],
          [T.cookieLength, login?.length ? T.chars(login.length) : commonTexts.dash],
          [T.savedAt, login?.savedAt || commonTexts.dash],
        ]}
      />
      <div class="actions">
        <Button variant="primary" icon="user" onClick={openLogin}>
          {T.openLogin}
        </Button>
        <Button onClick={readLogin}>{T.readLogin}</Button>
        <Button icon="link" aria-expanded={pasteShown} onClick={() => setPasteShown(!pasteShown)}>
          {T.paste}
        </Button>
        {!!login?.length && (
          <Button variant="danger" onClick={clear}>
            {T.clear}
          </Button>
        )}
      </div>
      {pasteShown && (
        <div class="paste">
          <textarea
            class="input textarea"
            rows={4}
            aria-label={T.paste}
            placeholder={T.pastePlaceholder}
            value={pasted}
            onInput={(e) => setPasted(e.currentTarget.value)}
          />
          <div class="row">
            <Button variant="primary" small onClick={savePasted}>
              {T.saveCookie}
            </Button>
            <span class="note">{T.pasteNote}</span>
          </div>
        </div>
      )}
    </Card>
  );
}

// A field for a whole number that keeps what is being typed and hands on the number.
function WholeField(props: {
  label: string;
  hint: string;
  value: number;
  min: number;
  onChange: (n: number) => void;
}) {
  const [text, setText] = useState(String(props.value));
  useEffect(() => {
    if (wholeOrZero(text) !== props.value) setText(String(props.value));
  }, [props.value]);
  return (
    <NumberField
      label={props.label}
      hint={props.hint}
      min={props.min}
      value={text}
      onInput={(typed) => {
        setText(typed);
        props.onChange(wholeOrZero(typed));
      }}
    />
  );
}

function DefaultsCard() {
  const [{ cfg }, store] = useStore();
  const [copy, setCopy] = useState<Config | null>(null);
  const [saving, setSaving] = useState(false);

  // The copy is taken once; later changes of the stored settings bring along only what this card
  // does not edit (the cookie, and the ffmpeg path chosen above), so edits not yet saved stay and
  // saving never puts back an old cookie or path.
  useEffect(() => {
    if (!cfg) return;
    setCopy((c) =>
      c
        ? { ...c, cookie: cfg.cookie, cookieSavedAt: cfg.cookieSavedAt, ffmpegPath: cfg.ffmpegPath }
        : { ...cfg },
    );
  }, [cfg]);

  if (!copy) {
    return (
      <Card title={T.defaultsCard}>
        <div class="note">{T.loading}</div>
      </Card>
    );
  }

  const set = <K extends keyof Config>(key: K, value: Config[K]) =>
    setCopy((c) => (c ? { ...c, [key]: value } : c));

  async function save() {
    if (!copy) return;
    setSaving(true);
    const saved = await store.saveCfg(copy);
    if (saved) {
      setCopy({ ...saved });
      toast("ok", T.saved);
    } else {
      toast("err", T.saveFailed);
    }
    setSaving(false);
  }

  return (
    <Card title={T.defaultsCard}>
      <FolderField
        label={T.outDir}
        value={copy.outDir}
        onInput={(text) => set("outDir", text)}
        dialogTitle={T.outDirDialog}
        choose
      />
      <div class="grid3">
        <WholeField
          label={T.segment}
          hint={T.segmentHint}
          min={0}
          value={copy.segmentMinutes}
          onChange={(n) => set("segmentMinutes", n)}
        />
        <ChoiceField
          label={T.quality}
          value={copy.quality}
          options={withChosen(QUALITY_NAMES, copy.quality)}
          onChange={(q) => set("quality", q)}
        />
        <ChoiceField
          label={T.container}
          value={copy.container}
          options={T.containers}
          onChange={(c) => set("container", c)}
        />
      </div>
      <div class="switches">
        <Switch
          label={T.autoRemuxMp4}
          checked={copy.autoRemuxMp4}
          onChange={(on) => set("autoRemuxMp4", on)}
        />
        <Switch label={T.deleteSrc} checked={copy.deleteSrc} onChange={(on) => set("deleteSrc", on)} />
        <Switch label={T.reconnect} checked={copy.reconnect} onChange={(on) => set("reconnect", on)} />
        <Switch
          label={T.splitByProduct}
          checked={copy.splitByProduct}
          onChange={(on) => set("splitByProduct", on)}
        />
        <Switch label={T.productOnly} checked={copy.productOnly} onChange={(on) => set("productOnly", on)} />
      </div>
      <div class="grid2">
        <WholeField
          label={T.monitorInterval}
          hint={T.monitorIntervalHint}
          min={8}
          value={copy.monitorInterval}
          onChange={(n) => set("monitorInterval", n)}
        />
        <div class="field">
          <div class="field-label">{T.monitorBehaviour}</div>
          <Switch label={T.autoRecord} checked={copy.autoRecord} onChange={(on) => set("autoRecord", on)} />
        </div>
      </div>
      <div class="actions">
        <Button variant="primary" icon="check" minWidth={110} disabled={saving} onClick={save}>
          {saving ? T.saving : T.save}
        </Button>
      </div>
    </Card>
  );
}

function NotesCard() {
  return (
    <Card title={T.notesCard}>
      <div class="notes">
        {T.notes.map((line) => (
          <p key={line}>{line}</p>
        ))}
        <p>
          {T.noteNamingLead}
          <code class="mono">{T.noteNamingExample}</code>
          {T.noteNamingTail}
        </p>
        {T.notesAfter.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </div>
    </Card>
  );
}

export function SettingsView(props: { ff: FfmpegStatus | null; onFfmpegChanged: () => Promise<void> }) {
  return (
    <div class="stack">
      <FfmpegCard ff={props.ff} onFfmpegChanged={props.onFfmpegChanged} />
      <AccountCard />
      <DefaultsCard />
      <NotesCard />
    </div>
  );
}
