// Record view: resolve a room or take a stream address, set the parameters, start and follow.
import { useEffect, useRef, useState } from "preact/hooks";
import { openPath, resolveRoom, startRecord, stopTask, type RecordOptions } from "../api";
import { useStore } from "../context";
import { lineChoices, wholeOrZero, withChosen } from "../format";
import { JobRow, PlayButton, RevealButton, subLine } from "../jobs";
import { orNotice, toast, whileBusy } from "../notices";
import type { RoomInfo } from "../records";
import { commonTexts, QUALITY_NAMES, recordTexts as T } from "../texts";
import { ChoiceField, FolderField, NumberField } from "../fields";
import { Button, Card, Check, Cover, Empty, HintBox, Pill, Segmented } from "../widgets";

type Mode = "url" | "stream";

function RoomCard({ room }: { room: RoomInfo }) {
  const facts = [T.roomNo + room.webRid];
  if (room.userCount) facts.push(room.userCount);
  if (room.roomId) facts.push(T.roomId + room.roomId);
  return (
    <div class="room" aria-label={room.nickname || room.webRid}>
      <Cover class="room-cover" src={room.cover} />
      <div class="room-body">
        <div class="room-name">
          <span class="ellipsis">{room.nickname || room.webRid}</span>
          <Pill tone={room.isLive ? "live" : "muted"}>{room.statusText}</Pill>
          {room.isLive && room.hasStream && <Pill tone="ok">{T.lines(room.qualities.length)}</Pill>}
        </div>
        <div class="room-title">{room.title || T.noTitle}</div>
        <div class="room-facts">{facts.join(commonTexts.joiner)}</div>
      </div>
    </div>
  );
}

export function RecordView({ ffmpegOk }: { ffmpegOk: boolean }) {
  const [{ tasks, cfg }, store] = useStore();
  const [mode, setMode] = useState<Mode>("url");
  const [roomInput, setRoomInput] = useState("");
  const [streamUrl, setStreamUrl] = useState("");
  const [room, setRoom] = useState<RoomInfo | null>(null);
  const [resolving, setResolving] = useState(false);
  const [starting, setStarting] = useState(false);
  const [quality, setQuality] = useState("origin");
  // With a room's lines: the kind of the line chosen along with its quality.
  const [kind, setKind] = useState("");
  const [segment, setSegment] = useState("30");
  const [container, setContainer] = useState("ts");
  const [outDir, setOutDir] = useState("");
  const [rotate, setRotate] = useState(true);
  const [reconnect, setReconnect] = useState(true);
  const [splitByProduct, setSplitByProduct] = useState(false);
  const [productOnly, setProductOnly] = useState(false);

  // The form takes the stored defaults once per showing, as soon as they are there.
  const seeded = useRef(false);
  useEffect(() => {
    if (seeded.current || !cfg) return;
    seeded.current = true;
    setQuality(cfg.quality);
    setSegment(String(cfg.segmentMinutes));
    setContainer(cfg.container);
    setOutDir(cfg.outDir);
    setReconnect(cfg.reconnect);
    setSplitByProduct(cfg.splitByProduct);
    setProductOnly(cfg.productOnly);
  }, [cfg]);

  // A held room's own lines, else the standard names.
  const lines = room?.qualities?.length ? lineChoices(room.qualities, quality, kind) : null;
  const chooseQuality = (value: string) => {
    const line = lines?.choices.find((c) => c.key === value);
    setQuality(line ? line.quality : value);
    setKind(line ? line.kind : "");
  };

  async function resolve() {
    if (resolving) return;
    const input = roomInput.trim();
    if (!input) {
      toast("err", T.needRoomInput);
      return;
    }
    setRoom(null);
    await whileBusy(setResolving, async () => {
      const r = await resolveRoom(input);
      setRoom(r);
      if (r.isLive && r.hasStream) toast("ok", T.resolved(r.nickname || r.webRid));
      else if (r.isLive) toast("err", T.liveNoStream);
      else toast("info", `${r.nickname || T.thisRoom}${T.statusJoin}${r.statusText}`);
      if (r.qualities?.length) {
        setQuality(r.qualities[0].key);
        setKind(r.qualities[0].kind);
      }
    });
  }

  async function start() {
    if (!ffmpegOk) {
      toast("err", T.needFfmpeg);
      return;
    }
    const input = roomInput.trim();
    const stream = streamUrl.trim();
    if (mode === "url" && !input) {
      toast("err", T.needRoom);
      return;
    }
    if (mode === "stream" && !stream) {
      toast("err", T.needStream);
      return;
    }
    const opts: RecordOptions = {
      input: mode === "url" ? input : "",
      streamUrl: mode === "stream" ? stream : "",
      quality,
      segmentMinutes: wholeOrZero(segment),
      container,
      outDir,
      rotate,
      reconnect,
      splitByProduct,
      productOnly,
      kind: mode === "url" && lines ? kind : "",
    };
    await whileBusy(setStarting, async () => {
      const result = await startRecord(opts);
      const { segmentMinutes } = opts;
      void store.saveCfg({
        quality,
        segmentMinutes,
        container,
        outDir,
        reconnect,
        splitByProduct,
        productOnly,
      });
      toast("ok", T.started(result.task.title));
      if (mode === "url") setRoom(result.room);
    });
  }

  const records = tasks.filter((t) => t.kind === "record");
  const recording = records.filter((t) => t.status === "running").length;

  return (
    <div class="stack">
      <Card
        title={T.roomCard}
        hint={T.roomHint}
        right={
          <Segmented<Mode>
            options={[
              { key: "url", name: T.modeUrl },
              { key: "stream", name: T.modeStream },
            ]}
            value={mode}
            onChange={setMode}
          />
        }
      >
        {mode === "url" ? (
          <div class="row">
            <input
              class="input grow"
              aria-label={T.modeUrl}
              placeholder={T.urlPlaceholder}
              value={roomInput}
              onInput={(e) => setRoomInput(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void resolve();
              }}
            />
            <Button variant="primary" disabled={resolving} onClick={resolve} minWidth={88}>
              {resolving ? T.resolving : T.resolve}
            </Button>
          </div>
        ) : (
          <div>
            <textarea
              class="input textarea"
              rows={2}
              aria-label={T.modeStream}
              placeholder={T.streamPlaceholder}
              value={streamUrl}
              onInput={(e) => setStreamUrl(e.currentTarget.value)}
            />
            <div class="note">{T.streamNote}</div>
          </div>
        )}
        {room && <RoomCard room={room} />}
      </Card>

      <Card title={T.paramsCard}>
        <div class="grid2">
          <ChoiceField
            label={T.quality}
            value={lines ? lines.value : quality}
            options={lines ? lines.choices : withChosen(QUALITY_NAMES, quality)}
            onChange={chooseQuality}
          />
          <NumberField label={T.segment} min={0} value={segment} onInput={setSegment} />
          <ChoiceField label={T.container} value={container} options={T.containers} onChange={setContainer} />
          <FolderField
            label={T.outDir}
            value={outDir}
            onInput={setOutDir}
            dialogTitle={T.outDirDialog}
            choose
          >
            <Button
              icon="external"
              title={T.openDir}
              aria-label={T.openDir}
              disabled={!outDir.trim()}
              onClick={() => orNotice(() => openPath(outDir))}
            />
          </FolderField>
        </div>
        <div class="checks">
          <Check label={T.rotate} checked={rotate} onChange={setRotate} />
          <Check label={T.reconnect} checked={reconnect} onChange={setReconnect} />
          <Check label={T.splitByProduct} checked={splitByProduct} onChange={setSplitByProduct} />
          <Check
            label={T.productOnly}
            checked={splitByProduct && productOnly}
            disabled={!splitByProduct}
            onChange={setProductOnly}
          />
        </div>
        {splitByProduct && (
          <HintBox>
            {T.productHintLead}
            <code class="mono">{T.productHintName}</code>
            {T.productHintTail}
            {productOnly && T.productOnlyHint}
          </HintBox>
        )}
        <div class="actions">
          <Button variant="primary" icon="record" minWidth={132} disabled={starting} onClick={start}>
            {starting ? T.starting : T.start}
          </Button>
        </div>
      </Card>

      <Card title={T.tasksCard} hint={recording > 0 ? T.recording(recording) : T.noneRecording}>
        {records.length === 0 ? (
          <Empty>{T.noTasks}</Empty>
        ) : (
          <div class="jobs">
            {records.slice(0, 8).map((t) => (
              <JobRow
                key={t.id}
                task={t}
                badge={t.status === "running" && <Pill tone="live">{T.rec}</Pill>}
                line={subLine(t.sub, t.message || t.output)}
                actions={
                  t.status === "running" ? (
                    <Button
                      small
                      variant="danger"
                      icon="stop"
                      onClick={() =>
                        orNotice(async () => {
                          await stopTask(t.id);
                          toast("info", T.stopSent);
                        })
                      }
                    >
                      {commonTexts.stop}
                    </Button>
                  ) : (
                    t.output && (
                      <>
                        <PlayButton path={t.output} />
                        <RevealButton path={t.output} />
                      </>
                    )
                  )
                }
              />
            ))}
          </div>
        )}
      </Card>
    </div>
  );
}
