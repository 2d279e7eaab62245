// Labelled form fields of the views: text, number, choice and folder.
import type { ComponentChildren, CSSProperties } from "preact";
import { openDialog } from "./bridge";
import { orNotice } from "./notices";
import { commonTexts } from "./texts";
import { Button, Field } from "./widgets";

interface Layout {
  label: string;
  hint?: string;
  class?: string;
  style?: CSSProperties;
}

export function TextField(
  props: Layout & {
    value: string;
    onInput: (text: string) => void;
    placeholder?: string;
    onEnter?: () => void;
  },
) {
  return (
    <Field label={props.label} hint={props.hint} class={props.class} style={props.style}>
      {(id) => (
        <input
          id={id}
          class="input"
          placeholder={props.placeholder}
          value={props.value}
          onInput={(e) => props.onInput(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") props.onEnter?.();
          }}
        />
      )}
    </Field>
  );
}

// The field keeps the text as typed; the views read the number from it when they act.
export function NumberField(
  props: Layout & {
    value: string;
    onInput: (text: string) => void;
    min?: number;
    max?: number;
    step?: number;
    placeholder?: string;
  },
) {
  return (
    <Field label={props.label} hint={props.hint} class={props.class} style={props.style}>
      {(id) => (
        <input
          id={id}
          class="input"
          type="number"
          min={props.min}
          max={props.max}
          step={props.step}
          placeholder={props.placeholder}
          value={props.value}
          onInput={(e) => props.onInput(e.currentTarget.value)}
        />
      )}
    </Field>
  );
}

export function ChoiceField<V extends string | number>(
  props: Layout & { value: V; options: { key: V; name: string }[]; onChange: (v: V) => void },
) {
  return (
    <Field label={props.label} hint={props.hint} class={props.class} style={props.style}>
      {(id) => (
        <select
          id={id}
          class="input"
          value={String(props.value)}
          onChange={(e) => {
            const picked = props.options.find((o) => String(o.key) === e.currentTarget.value);
            if (picked) props.onChange(picked.key);
          }}
        >
          {props.options.map((o, i) => (
            <option key={`${o.key}-${i}`} value={String(o.key)}>
              {o.name}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

// A folder typed in or chosen in the folder dialog; `choose` is the button's text (else an icon
// button named after the dialog). Further buttons may follow.
export function FolderField(
  props: Layout & {
    value: string;
    onInput: (text: string) => void;
    dialogTitle: string;
    choose?: boolean;
    placeholder?: string;
    children?: ComponentChildren;
  },
) {
  const pick = () =>
    orNotice(async () => {
      const dir = await openDialog({ title: props.dialogTitle, directory: true, multiple: false });
      if (dir) props.onInput(dir);
    });
  return (
    <Field label={props.label} hint={props.hint} class={props.class} style={props.style}>
      {(id) => (
        <div class="row">
          <input
            id={id}
            class="input grow"
            placeholder={props.placeholder}
            value={props.value}
            onInput={(e) => props.onInput(e.currentTarget.value)}
          />
          {props.choose ? (
            <Button icon="folder" onClick={pick}>
              {commonTexts.choose}
            </Button>
          ) : (
            <Button icon="folder" aria-label={props.dialogTitle} onClick={pick} />
          )}
          {props.children}
        </div>
      )}
    </Field>
  );
}
