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

  // The three loads run together; the event subscriptions follow once all have answered, in a
  // fixed order, and last for the page's life.
  async start(): Promise<void> {
    await Promise.all([this.reloadTasks(), this.reloadMonitors(), this.refreshCfg()]);
    const { listen } = this.backend;
    // A subscription the bridge refuses leaves that list to the views' reloads.
    const quiet = () => undefined;
    await listen<TaskRecord>("task:update", (e) =>
      this.set({ tasks: upsertById(this.state.tasks, e.payload) }),
    ).catch(quiet);
    await listen<Monitor>("monitor:update", (e) =>
      this.set({ monitors: upsertById(this.state.monitors, e.payload) }),
    ).catch(quiet);
    await listen<Monitor[]>("monitor:list", (e) => this.set({ monitors: e.payload })).catch(quiet);
  }

  private async load<K extends keyof StoreState>(key: K, cmd: string): Promise<void> {
    try {
      const value = await this.backend.invoke<StoreState[K]>(cmd);
      this.set({ [key]: value } as Partial<StoreState>);
    } catch {
      // A failed load keeps what the store had.
    }
  }

  reloadTasks = () => this.load("tasks", "list_tasks");
  reloadMonitors = () => this.load("monitors", "list_monitors");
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
