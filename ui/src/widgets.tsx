// Shared widgets: pills, kind labels, task progress, cards, buttons, switches and choices.
import type { ButtonHTMLAttributes, ComponentChildren, CSSProperties } from "preact";
import { useId, useState } from "preact/hooks";
import { barShare, formatDuration, formatSize, kindLabel, statusPill, type Tone } from "./format";
import { Icon, type IconName } from "./icons";
import type { TaskRecord } from "./records";
import { commonTexts } from "./texts";

export function Pill({ tone, children }: { tone: Tone; children: ComponentChildren }) {
  return <span class={`pill pill-${tone}`}>{children}</span>;
}

export function StatusPill({ status }: { status: string }) {
  const { text, tone } = statusPill(status);
  return <Pill tone={tone}>{text}</Pill>;
}

export function KindLabel({ kind }: { kind: string }) {
  const { text, known } = kindLabel(kind);
  return <span class={known ? `kind kind-${kind}` : "kind"}>{text}</span>;
}

export function Bar({ share, moving = false }: { share: number; moving?: boolean }) {
  return (
    <div class={moving ? "bar bar-moving" : "bar"}>
      <div class="bar-fill" style={moving ? undefined : { width: `${share * 100}%` }} />
    </div>
  );
}

export function TaskProgress({ task }: { task: TaskRecord }) {
  const openEnded = task.kind === "record" && !((task.total ?? 0) > 0);
  const facts: string[] = [];
  if (task.size) facts.push(formatSize(task.size));
  if (task.elapsed) facts.push(formatDuration(task.elapsed));
  if (task.speed) facts.push(task.speed);
  const moving = task.status === "running" && openEnded && !task.elapsed;
  return (
    <div class="progress">
      <div class="progress-line">
        <span>{facts.join(commonTexts.joiner)}</span>
        {!openEnded && <span class="progress-pct">{Math.round((Number(task.progress) || 0) * 100)}%</span>}
      </div>
      <Bar share={barShare(task.progress)} moving={moving} />
    </div>
  );
}

export function Card(props: {
  title: string;
  hint?: ComponentChildren;
  right?: ComponentChildren;
  children?: ComponentChildren;
  class?: string;
}) {
  return (
    <section class={props.class ? `card ${props.class}` : "card"} aria-label={props.title}>
      <header class="card-head">
        <h2 class="card-title">{props.title}</h2>
        {props.hint !== undefined && <span class="card-hint">{props.hint}</span>}
        {props.right !== undefined && <div class="card-right">{props.right}</div>}
      </header>
      {props.children}
    </section>
  );
}

type ButtonProps = Omit<ButtonHTMLAttributes, "icon"> & {
  variant?: "primary" | "danger" | "plain";
  small?: boolean;
  icon?: IconName;
  disabled?: boolean;
  minWidth?: number;
};

export function Button({ variant = "plain", small, icon, minWidth, children, style, ...rest }: ButtonProps) {
  const cls = `btn btn-${variant}${small ? " btn-small" : ""}${children ? "" : " btn-icon"}`;
  const width = minWidth ? { minWidth: `${minWidth}px` } : undefined;
  return (
    <button type="button" class={cls} style={width ?? style} {...rest}>
      {icon && <Icon name={icon} size={small ? 14 : 16} />}
      {children}
    </button>
  );
}

// A labelled form field; the control gets the label's id.
export function Field(props: {
  label: string;
  hint?: string;
  class?: string;
  style?: CSSProperties;
  children: (id: string) => ComponentChildren;
}) {
  const id = useId();
  return (
    <div class={props.class ? `field ${props.class}` : "field"} style={props.style}>
      <label class="field-label" for={id}>
        {props.label}
      </label>
      {props.children(id)}
      {props.hint && <div class="field-hint">{props.hint}</div>}
    </div>
  );
}

export function Check(props: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class={props.disabled ? "check check-off" : "check"}>
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

export function Switch(props: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="switch-row">
      <input
        type="checkbox"
        role="switch"
        class="switch-input"
        checked={props.checked}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
      <span class="switch" aria-hidden="true" />
      <span>{props.label}</span>
    </label>
  );
}

export function Segmented<K extends string>(props: {
  options: { key: K; name: string }[];
  value: K;
  onChange: (key: K) => void;
}) {
  return (
    <div class="seg" role="group">
      {props.options.map((o) => (
        <button
          type="button"
          key={o.key}
          class={o.key === props.value ? "seg-btn seg-on" : "seg-btn"}
          aria-pressed={o.key === props.value}
          onClick={() => props.onChange(o.key)}
        >
          {o.name}
        </button>
      ))}
    </div>
  );
}

// Name and value lines in two columns.
export function InfoLines({ rows }: { rows: [string, ComponentChildren][] }) {
  return (
    <dl class="info">
      {rows.map(([name, value]) => (
        <div class="info-row" key={name}>
          <dt>{name}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function HintBox({ children }: { children: ComponentChildren }) {
  return <div class="hintbox">{children}</div>;
}

export function Empty({ children }: { children: ComponentChildren }) {
  return <div class="empty">{children}</div>;
}

// A remote picture in a fixed box; the empty grey box stands in while there is none or it fails.
export function Cover({ src, class: cls }: { src: string; class: string }) {
  const [failed, setFailed] = useState("");
  if (!src || failed === src) return <div class={cls} />;
  return <img class={cls} src={src} alt="" referrerpolicy="no-referrer" onError={() => setFailed(src)} />;
}
