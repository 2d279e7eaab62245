// The page's side of the shell bridge: commands, native events, dialogs and error texts.

export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  // The live site's root address the program uses ("https://live.douyin.com/").
  siteRoot?: string;
}

declare global {
  interface Window {
    __LUMIVEX__?: NativeBridge;
  }
}

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

const missingBridge = "Lumivex bridge unavailable";

function bridge(): NativeBridge {
  const b = window.__LUMIVEX__;
  if (!b) throw missingBridge;
  return b;
}

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await bridge().invoke(cmd, args)) as T;
}

// Subscribes to a native event for any target; the returned function unsubscribes.
export async function listen<T>(event: string, handler: (e: NativeEvent<T>) => void): Promise<Unlisten> {
  const b = bridge();
  const callback = b.transformCallback((value) => handler(value as NativeEvent<T>));
  let eventId: number;
  try {
    eventId = (await b.invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: callback,
    })) as number;
  } catch (e) {
    b.unregisterCallback(callback);
    throw e;
  }
  return () => {
    b.unregisterCallback(callback);
    b.invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e !== null && typeof e === "object" && "message" in e)
    return String((e as { message: unknown }).message);
  return String(e);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

function chosenPath(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

export async function openDialog(options: OpenOptions): Promise<string | undefined> {
  return chosenPath(await invoke("plugin:dialog|open", { options }));
}

export async function saveDialog(options: SaveOptions): Promise<string | undefined> {
  return chosenPath(await invoke("plugin:dialog|save", { options }));
}

// The shell makes confirm() asynchronous (an OK/Cancel dialog); awaiting also covers a plain one.
export async function ask(question: string): Promise<boolean> {
  return Boolean(await (window.confirm(question) as unknown as Promise<boolean> | boolean));
}
