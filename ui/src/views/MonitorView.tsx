// Monitor view: add watched rooms, check, pause, resume and remove them.
import { useState } from "preact/hooks";
import { addMonitor, checkAllMonitors, checkMonitor, removeMonitor, stopTask, toggleMonitor } from "../api";
import { ask } from "../bridge";
import { useStore } from "../context";
import { monitorPill, wholeOrZero, withChosen } from "../format";
import { orNotice, toast, whileBusy } from "../notices";
import type { Monitor } from "../records";
import { commonTexts, exampleRid, monitorTexts as T, QUALITY_NAMES, roomAddress } from "../texts";
import { ChoiceField, NumberField, TextField } from "../fields";
import { Button, Card, Cover, Empty, HintBox, Pill } from "../widgets";

function MonitorRow({ m }: { m: Monitor }) {
  const [{ tasks }, store] = useStore();
  const pill = monitorPill(m.enabled, m.status);

  const remove = () =>
    orNotice(async () => {
      const recording = tasks.find((t) => t.id === m.taskId && t.status === "running");
      if (recording) {
        if (!(await ask(T.deleteRecording))) return;
        await stopTask(recording.id);
      }
      await removeMonitor(m.id);
      await store.reloadMonitors();
      toast("info", T.removed);
    });

  return (
    <div class="mon" aria-label={m.nickname || m.webRid}>
      <Cover class="mon-cover" src={m.cover} />
      <div class="mon-body">
        <div class="mon-name">
          <span class="ellipsis">{m.nickname || m.webRid}</span>
          {m.note && <span class="tag">{m.note}</span>}
          <Pill tone={pill.tone}>{pill.text}</Pill>
        </div>
        <div class="mon-sub ellipsis">
          {m.title || commonTexts.dash}
          {m.lastCheck && T.lastCheck + m.lastCheck}
        </div>
        {m.error && <div class="mon-error">{m.error}</div>}
      </div>
      <div class="job-actions">
        <Button
          small
          onClick={() =>
            orNotice(async () => {
              await checkMonitor(m.id);
              await store.reloadMonitors();
            })
          }
        >
          {T.check}
        </Button>
        <Button
          small
          onClick={() =>
            orNotice(async () => {
              await toggleMonitor(m.id, !m.enabled);
              await store.reloadMonitors();
            })
          }
        >
          {m.enabled ? T.pause : T.resume}
        </Button>
        <Button small variant="danger" icon="bin" aria-label={commonTexts.remove} onClick={remove} />
      </div>
    </div>
  );
}

export function MonitorView() {
  const [{ monitors, cfg }, store] = useStore();
  const [link, setLink] = useState("");
  const [note, setNote] = useState("");
  const [quality, setQuality] = useState("");
  const [segment, setSegment] = useState("");
  const [adding, setAdding] = useState(false);
  const [checkingAll, setCheckingAll] = useState(false);

  const shownQuality = quality || (cfg ? cfg.quality : "origin");

  async function add() {
    if (adding) return;
    const input = link.trim();
    if (!input) {
      toast("err", T.needLink);
      return;
    }
    const minutes = wholeOrZero(segment) || cfg?.segmentMinutes || 30;
    await whileBusy(setAdding, async () => {
      const m = await addMonitor(input, note, quality || (cfg ? cfg.quality : "origin"), minutes);
      setLink("");
      setNote("");
      setSegment("");
      await store.reloadMonitors();
      toast("ok", T.added(m.nickname || m.webRid));
    });
  }

  async function checkAll() {
    await whileBusy(setCheckingAll, async () => {
      await checkAllMonitors();
      await store.reloadMonitors();
      toast("ok", T.checkedAll);
    });
  }

  return (
    <div class="stack">
      <Card
        title={T.addCard}
        hint={T.addHint(cfg ? cfg.monitorInterval : 30)}
        right={
          <Button small icon="refresh" disabled={checkingAll} onClick={checkAll}>
            {checkingAll ? T.checkingAll : T.checkAll}
          </Button>
        }
      >
        <div class="grid2">
          <TextField
            label={T.link}
            placeholder={roomAddress(exampleRid)}
            value={link}
            onInput={setLink}
            onEnter={() => void add()}
          />
          <TextField label={T.note} placeholder={T.notePlaceholder} value={note} onInput={setNote} />
        </div>
        <div class="row row-end">
          <ChoiceField
            label={T.quality}
            class="grow"
            style={{ maxWidth: "220px" }}
            value={shownQuality}
            options={withChosen(QUALITY_NAMES, shownQuality)}
            onChange={setQuality}
          />
          <NumberField
            label={T.segment}
            class="grow"
            style={{ maxWidth: "180px" }}
            min={0}
            placeholder={String(cfg ? cfg.segmentMinutes : 30)}
            value={segment}
            onInput={setSegment}
          />
          <Button variant="primary" icon="plus" disabled={adding} style={{ width: "110px" }} onClick={add}>
            {T.add}
          </Button>
        </div>
        {cfg && !cfg.autoRecord && <HintBox>{T.autoRecordOff}</HintBox>}
      </Card>

      <Card title={T.listCard} hint={T.count(monitors.length)}>
        {monitors.length === 0 ? (
          <Empty>{T.empty}</Empty>
        ) : (
          <div class="jobs">
            {monitors.map((m) => (
              <MonitorRow key={m.id} m={m} />
            ))}
          </div>
        )}
      </Card>
    </div>
  );
}
