// The notice stack: numbered from 1 for the page's life, each removed after its own time.
import { errorText } from "./bridge";

export type NoticeType = "ok" | "err" | "info";

export interface Notice {
  id: number;
  type: NoticeType;
  text: string;
}

let notices: Notice[] = [];
let lastId = 0;
const watchers = new Set<() => void>();

function changed() {
  for (const w of watchers) w();
}

export function toast(type: NoticeType, text: string): void {
  const id = ++lastId;
  notices = [...notices, { id, type, text }];
  changed();
  setTimeout(
    () => {
      notices = notices.filter((n) => n.id !== id);
      changed();
    },
    type === "err" ? 7000 : 3200,
  );
}

export function currentNotices(): Notice[] {
  return notices;
}

export function watchNotices(watch: () => void): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

// Runs an action; a failure becomes an error notice with the error's text.
export async function orNotice(action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
  } catch (e) {
    toast("err", errorText(e));
  }
}

// The same, with a busy flag set while it runs.
export async function whileBusy(
  setBusy: (on: boolean) => void,
  action: () => Promise<unknown>,
): Promise<void> {
  setBusy(true);
  await orNotice(action);
  setBusy(false);
}
