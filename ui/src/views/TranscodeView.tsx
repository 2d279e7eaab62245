// Transcode view: a local file to another container, H.264 or H.265.
import { useState } from "preact/hooks";
import { transcode } from "../api";
import { saveDialog } from "../bridge";
import { clamp, fieldNumber, formatDuration, formatSize, withoutExtension } from "../format";
import { FileJobs } from "../jobs";
import { orNotice, toast, whileBusy } from "../notices";
import type { MediaInfo } from "../records";
import { commonTexts, fileTexts, transcodeTexts as T } from "../texts";
import { Button, Card, Check, Field, HintBox, InfoLines } from "../widgets";
import { SourceCard, useSourceFile } from "./source";
import { ChoiceField, NumberField } from "../fields";

function TranscodeInfo({ m }: { m: MediaInfo }) {
  const fps = m.fps && m.fps !== "0" ? ` @ ${m.fps}fps` : "";
  return (
    <InfoLines
      rows={[
        [fileTexts.duration, formatDuration(m.duration)],
        [fileTexts.resolution, `${m.width}×${m.height}${fps}`],
        [fileTexts.fileSize, formatSize(m.size)],
        [fileTexts.vcodec, m.vcodec || commonTexts.dash],
        [fileTexts.acodec, m.acodec || commonTexts.none],
        [fileTexts.format, m.format || commonTexts.dash],
      ]}
    />
  );
}

export function TranscodeView({ ffmpegOk }: { ffmpegOk: boolean }) {
  const [output, setOutput] = useState("");
  const file = useSourceFile(T.dialog, T.extensions, () => setOutput(""));
  const [mode, setMode] = useState("h264");
  const [crf, setCrf] = useState("23");
  const [preset, setPreset] = useState("veryfast");
  const [height, setHeight] = useState(0);
  const [fps, setFps] = useState(0);
  const [audioBitrate, setAudioBitrate] = useState(128);
  const [deleteSource, setDeleteSource] = useState(false);
  const [submitting, setSubmitting] = useState(false);

  const saveAs = () =>
    orNotice(async () => {
      const path = await saveDialog({
        title: T.saveDialog,
        filters: [T.saveFilter],
        defaultPath: `${withoutExtension(file.source)}_${mode}.mp4`,
      });
      if (path) setOutput(path);
    });

  async function start() {
    if (!ffmpegOk) {
      toast("err", fileTexts.needFfmpeg);
      return;
    }
    if (!file.source) {
      toast("err", T.needSource);
      return;
    }
    const n = fieldNumber(crf);
    await whileBusy(setSubmitting, async () => {
      const task = await transcode({
        input: file.source,
        output,
        mode,
        crf: Number.isFinite(n) ? Math.round(clamp(n, 0, 51)) : 0,
        preset,
        height,
        fps,
        audioBitrate,
        deleteSource,
      });
      toast("ok", T.started);
      setOutput(task.output);
    });
  }

  return (
    <div class="stack">
      <SourceCard source={file.source} probing={file.probing} choose={file.choose}>
        {file.info && <TranscodeInfo m={file.info} />}
      </SourceCard>

      <Card title={T.optionsCard}>
        <div class="modes" role="group">
          {T.modes.map((m) => (
            <button
              type="button"
              key={m.key}
              class={m.key === mode ? "mode mode-on" : "mode"}
              aria-pressed={m.key === mode}
              onClick={() => setMode(m.key)}
            >
              <span class="mode-name">{m.name}</span>
              <span class="mode-desc">{m.desc}</span>
            </button>
          ))}
        </div>
        {mode === "remux" ? (
          <HintBox>{T.remuxHint}</HintBox>
        ) : (
          <>
            <div class="grid3">
              <NumberField label={T.crf} min={0} max={51} value={crf} onInput={setCrf} />
              <ChoiceField label={T.preset} value={preset} options={T.presets} onChange={setPreset} />
              <ChoiceField
                label={T.audio}
                value={audioBitrate}
                options={T.audioRates.map((r) => ({ key: r, name: `${r}${T.kbps}` }))}
                onChange={setAudioBitrate}
              />
              <ChoiceField label={T.height} value={height} options={T.heights} onChange={setHeight} />
              <ChoiceField label={T.fps} value={fps} options={T.fpsChoices} onChange={setFps} />
              <div class="crf-note">
                <div>{T.crfNote1}</div>
                <div>{T.crfNote2}</div>
              </div>
            </div>
          </>
        )}
        <Field label={T.output}>
          {(id) => (
            <div class="row">
              <input
                id={id}
                class="input grow"
                placeholder={T.outputPlaceholder}
                value={output}
                onInput={(e) => setOutput(e.currentTarget.value)}
              />
              <Button onClick={saveAs}>{T.saveAs}</Button>
            </div>
          )}
        </Field>
        <div class="checks">
          <Check label={T.deleteSource} checked={deleteSource} onChange={setDeleteSource} />
        </div>
        <div class="actions">
          <Button variant="primary" minWidth={120} disabled={submitting} onClick={start}>
            {submitting ? fileTexts.submitting : T.start}
          </Button>
        </div>
      </Card>

      <FileJobs kind="transcode" title={T.jobsCard} empty={T.noJobs} />
    </div>
  );
}
