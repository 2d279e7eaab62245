// Split view: equal parts, fixed-length pieces, or one range cut out.
import { useState } from "preact/hooks";
import { split, type SplitOptions } from "../api";
import { formatDuration, formatSize, numberOr, partCount, pieceFiles, pieceSeconds } from "../format";
import { FileJobs } from "../jobs";
import { toast, whileBusy } from "../notices";
import type { MediaInfo } from "../records";
import { commonTexts, fileTexts, splitTexts as T } from "../texts";
import { FolderField, NumberField } from "../fields";
import { Button, Card, Check, HintBox, InfoLines, Segmented } from "../widgets";
import { SourceCard, useSourceFile } from "./source";

type Way = "count" | "piece" | "trim";

function SplitInfo({ m }: { m: MediaInfo }) {
  return (
    <InfoLines
      rows={[
        [fileTexts.duration, formatDuration(m.duration)],
        [fileTexts.resolution, `${m.width}×${m.height}`],
        [fileTexts.size, formatSize(m.size)],
        [fileTexts.codecs, `${m.vcodec || commonTexts.dash} / ${m.acodec || commonTexts.none}`],
      ]}
    />
  );
}

export function SplitView({ ffmpegOk }: { ffmpegOk: boolean }) {
  const [outDir, setOutDir] = useState("");
  const [start, setStart] = useState("0");
  const [end, setEnd] = useState("0");
  const file = useSourceFile(
    T.dialog,
    T.extensions,
    () => setOutDir(""),
    (info) => {
      setStart("0");
      setEnd(String(Math.floor(info.duration ?? 0)));
    },
  );
  const [way, setWay] = useState<Way>("count");
  const [count, setCount] = useState("2");
  const [minutes, setMinutes] = useState("10");
  const [precise, setPrecise] = useState(false);
  const [submitting, setSubmitting] = useState(false);

  const duration = file.info?.duration ?? 0;
  const startAt = numberOr(start, 0);
  const endAt = numberOr(end, 0);

  let estimate: string;
  if (way === "count") estimate = T.files(partCount(count));
  else if (way === "piece") estimate = T.files(pieceFiles(duration, minutes));
  else estimate = T.about(formatDuration(Math.max(0, endAt - startAt)));

  async function submit() {
    if (!ffmpegOk) {
      toast("err", fileTexts.needFfmpeg);
      return;
    }
    if (!file.source) {
      toast("err", T.needSource);
      return;
    }
    if (way === "trim" && !(endAt > startAt)) {
      toast("err", T.badRange);
      return;
    }
    const opts: SplitOptions = {
      input: file.source,
      outDir,
      mode: way === "trim" ? "trim" : "segment",
      precise,
      pieceSeconds: 0,
      pieceCount: 0,
      start: 0,
      end: 0,
    };
    if (way === "count") opts.pieceCount = partCount(count);
    else if (way === "piece") opts.pieceSeconds = pieceSeconds(minutes);
    else {
      opts.start = startAt;
      opts.end = endAt;
    }
    await whileBusy(setSubmitting, async () => {
      await split(opts);
      toast("ok", T.started);
    });
  }

  return (
    <div class="stack">
      <SourceCard source={file.source} probing={file.probing} choose={file.choose}>
        {file.info && <SplitInfo m={file.info} />}
      </SourceCard>

      <Card
        title={T.waysCard}
        right={
          <Segmented<Way> options={T.ways as { key: Way; name: string }[]} value={way} onChange={setWay} />
        }
      >
        <div class="grid2">
          {way === "count" && (
            <NumberField label={T.count} min={2} max={99} value={count} onInput={setCount} />
          )}
          {way === "piece" && (
            <NumberField label={T.pieceMinutes} min={0.5} step={0.5} value={minutes} onInput={setMinutes} />
          )}
          {way === "trim" && (
            <>
              <NumberField label={T.start(Math.floor(duration))} min={0} value={start} onInput={setStart} />
              <NumberField label={T.end} min={0} value={end} onInput={setEnd} />
            </>
          )}
          <FolderField
            label={T.outDir}
            class="span2"
            placeholder={T.outDirPlaceholder}
            value={outDir}
            onInput={setOutDir}
            dialogTitle={T.outDirDialog}
          />
        </div>
        {way === "trim" ? (
          <div class="checks">
            <Check label={T.precise} checked={precise} onChange={setPrecise} />
          </div>
        ) : (
          <HintBox>{T.copyHint}</HintBox>
        )}
        <div class="actions">
          <Button variant="primary" minWidth={120} disabled={submitting} onClick={submit}>
            {submitting ? fileTexts.submitting : T.submit}
          </Button>
          <span class="estimate">
            {T.estimate}
            <b>{estimate}</b>
          </span>
        </div>
      </Card>

      <FileJobs kind="split" title={T.jobsCard} empty={T.noJobs} />
    </div>
  );
}
