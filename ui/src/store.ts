// The page's one store: task list, monitor list and settings, kept current by native events.
import type { NativeEvent, Unlisten } from "./bridge";
import type { Config, Monitor, TaskRecord } from "./records";

export interface StoreBackend {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (e: NativeEvent<T>) => void): Promise<Unlisten>;
}

export interface StoreState {
  tasks: TaskRecord[];
  monitors: Monitor[];
  cfg: Config | null;
}

// A record with the same id is replaced where it stands; a new one goes first.
export function upsertById<T extends { id: string }>(list: T[], record: T): T[] {
  const at = list.findIndex((r) => r.id === record.id);
  if (at < 0) return [record, ...list];
  const next = list.slice();
  next[at] = record;
  return next;
}

export class Store {
  state: StoreState = { tasks: [], monitors: [], cfg: null };
  private readonly watchers = new Set<() => void>();

  constructor(private readonly backend: StoreBackend) {}

  subscribe(watch: () => void): () => void {
    this.watchers.add(watch);
    return () => this.watchers.delete(watch);
  }

  private set(patch: Partial<StoreState>) {
    this.state = { ...this.state, ...patch };
    for (const w of this.watchers) w();
  }

  // Subscribes first, then loads the three lists together: an event sent while a load is on its
  // way is not lost, and as it is newer than what the load read, it is applied over the loaded
  // list. The subscriptions last for the page's life.
  async start(): Promise<void> {
    const { listen } = this.backend;
    // A subscription the bridge refuses leaves that list to the views' reloads.
    const quiet = () => undefined;
    await listen<TaskRecord>("task:update", (e) => this.taskUpdate(e.payload)).catch(quiet);
    await listen<Monitor>("monitor:update", (e) => this.monitorUpdate(e.payload)).catch(quiet);
    await listen<Monitor[]>("monitor:list", (e) => this.monitorList(e.payload)).catch(quiet);
    await Promise.all([this.reloadTasks(), this.reloadMonitors(), this.refreshCfg()]);
  }

  // Events that came while a load of their list was on its way, replayed over its answer.
  private pending: { tasks: TaskRecord[] | null; monitors: ((list: Monitor[]) => Monitor[])[] | null } = {
    tasks: null,
    monitors: null,
  };

  private taskUpdate(t: TaskRecord) {
    this.pending.tasks?.push(t);
    this.set({ tasks: upsertById(this.state.tasks, t) });
  }

  private monitorChange(change: (list: Monitor[]) => Monitor[]) {
    this.pending.monitors?.push(change);
    this.set({ monitors: change(this.state.monitors) });
  }

  private monitorUpdate(m: Monitor) {
    this.monitorChange((list) => upsertById(list, m));
  }

  private monitorList(list: Monitor[]) {
    this.monitorChange(() => list);
  }

  private async load<K extends keyof StoreState>(
    key: K,
    cmd: string,
    replay?: (value: StoreState[K]) => StoreState[K],
  ): Promise<void> {
    try {
      const value = await this.backend.invoke<StoreState[K]>(cmd);
      this.set({ [key]: replay ? replay(value) : value } as Partial<StoreState>);
    } catch {
      // A failed load keeps what the store had.
    }
  }

  reloadTasks = async () => {
    const seen: TaskRecord[] = [];
    this.pending.tasks = seen;
    try {
      await this.load("tasks", "list_tasks", (list) => seen.reduce(upsertById, list));
    } finally {
      if (this.pending.tasks === seen) this.pending.tasks = null;
    }
  };

  reloadMonitors = async () => {
    const seen: ((list: Monitor[]) => Monitor[])[] = [];
    this.pending.monitors = seen;
    try {
      await this.load("monitors", "list_monitors", (list) => seen.reduce((l, change) => change(l), list));
    } finally {
      if (this.pending.monitors === seen) this.pending.monitors = null;
    }
  };

  refreshCfg = () => this.load("cfg", "get_config");

  // Writes the patch over the current settings (or fresh ones when none are loaded yet) and saves
  // the whole record; keys the page does not know pass through. Hands back the saved record, or
  // nothing on failure.
  saveCfg = async (patch: Partial<Config>): Promise<Config | undefined> => {
    try {
      const base = this.state.cfg ?? (await this.backend.invoke<Config>("get_config"));
      const saved = await this.backend.invoke<Config>("save_config", { cfg: { ...base, ...patch } });
      this.set({ cfg: saved });
      return saved;
    } catch {
      return undefined;
    }
  };
}
