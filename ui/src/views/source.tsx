// The source file of the transcode and split views: chosen in a dialog, then probed.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { probeMedia } from "../api";
import { errorText, openDialog } from "../bridge";
import { toast } from "../notices";
import type { MediaInfo } from "../records";
import { fileTexts as T } from "../texts";
import { Button, Card } from "../widgets";

export function useSourceFile(
  title: string,
  extensions: string[],
  onChosen: () => void,
  onProbed: (info: MediaInfo) => void = () => undefined,
) {
  const [source, setSource] = useState("");
  const [info, setInfo] = useState<MediaInfo | null>(null);
  const [probing, setProbing] = useState(false);

  async function choose() {
    let path: string | undefined;
    try {
      path = await openDialog({ title, multiple: false, filters: [{ name: T.videoFilter, extensions }] });
    } catch (e) {
      toast("err", errorText(e));
      return;
    }
    if (!path) return;
    setSource(path);
    onChosen();
    setInfo(null);
    setProbing(true);
    try {
      const probed = await probeMedia(path);
      setInfo(probed);
      onProbed(probed);
    } catch (e) {
      toast("err", T.probeFailed(errorText(e)));
    } finally {
      setProbing(false);
    }
  }

  return { source, info, probing, choose };
}

export function SourceCard(props: {
  source: string;
  probing: boolean;
  choose: () => void;
  children?: ComponentChildren;
}) {
  return (
    <Card title={T.sourceCard}>
      <div class="row">
        <input
          class="input grow"
          readOnly
          aria-label={T.sourceCard}
          placeholder={T.sourcePlaceholder}
          value={props.source}
        />
        <Button icon="film" onClick={props.choose}>
          {T.chooseFile}
        </Button>
      </div>
      {props.probing ? <div class="note">{T.probing}</div> : props.children}
    </Card>
  );
}
