import assert from "node:assert/strict";
import { test } from "node:test";
import type { NativeEvent } from "../src/bridge";
import type { Config, Monitor, TaskRecord } from "../src/records";
import { Store, type StoreBackend } from "../src/store";

type Handler = (e: NativeEvent<unknown>) => void;

// A backend whose commands answer from a table (a function, or a thrown text) and whose events
// can be fired by the test.
function fakeBackend(answers: Record<string, unknown>) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Handler>();
  const order: string[] = [];
  const backend: StoreBackend = {
    async invoke<T>(cmd: string, args?: Record<string, unknown>) {
      calls.push({ cmd, args });
      const a = answers[cmd];
      if (a instanceof Error) throw a.message;
      return (typeof a === "function" ? a(args) : a) as T;
    },
    async listen<T>(event: string, handler: (e: NativeEvent<T>) => void) {
      order.push(event);
      handlers.set(event, handler as Handler);
      return () => handlers.delete(event);
    },
  };
  // An event nobody listens to yet is lost, as it is in the program.
  const fire = (event: string, payload: unknown) => handlers.get(event)?.({ event, id: 1, payload });
  return { backend, calls, order, fire };
}

const task = (id: string, status = "running") => ({ id, status, kind: "record" }) as TaskRecord;
const mon = (id: string, enabled = true) => ({ id, enabled, status: "offline" }) as Monitor;
const cfg = (extra: Partial<Config> = {}) =>
  ({ cookie: "", quality: "origin", monitorInterval: 30, ...extra }) as Config;

// Resolves once `ready` holds, looking after each turn of the event loop.
async function until(ready: () => boolean) {
  for (let i = 0; i < 1000 && !ready(); i++) await new Promise((r) => setImmediate(r));
  assert.ok(ready());
}

test("events sent while the lists load are kept and win over what the load read", async () => {
  const answers: Record<string, (v: unknown) => void> = {};
  const later = (cmd: string) => () => new Promise((r) => (answers[cmd] = r));
  const table: Record<string, unknown> = {
    list_tasks: later("list_tasks"),
    list_monitors: later("list_monitors"),
    get_config: cfg(),
  };
  const f = fakeBackend(table);
  const store = new Store(f.backend);
  const started = store.start();
  await until(() => answers.list_tasks !== undefined && answers.list_monitors !== undefined);
  f.fire("task:update", task("a", "done"));
  f.fire("task:update", task("new"));
  f.fire("monitor:list", [mon("x")]);
  f.fire("monitor:update", mon("y"));
  answers.list_tasks([task("a"), task("b")]);
  answers.list_monitors([mon("m")]);
  await started;
  assert.deepEqual(
    store.state.tasks.map((t) => `${t.id}:${t.status}`),
    ["new:running", "a:done", "b:running"],
  );
  assert.deepEqual(
    store.state.monitors.map((m) => m.id),
    ["y", "x"],
  );
  // Once loaded, events apply as they come and nothing is replayed.
  table.list_tasks = [task("b")];
  await store.reloadTasks();
  f.fire("task:update", task("b", "failed"));
  assert.equal(store.state.tasks.find((t) => t.id === "b")?.status, "failed");
});

test("start subscribes in order and loads all three", async () => {
  const f = fakeBackend({ list_tasks: [task("a")], list_monitors: [mon("m")], get_config: cfg() });
  const store = new Store(f.backend);
  await store.start();
  assert.deepEqual(f.calls.map((c) => c.cmd).sort(), ["get_config", "list_monitors", "list_tasks"]);
  assert.deepEqual(f.order, ["task:update", "monitor:update", "monitor:list"]);
  assert.deepEqual(
    store.state.tasks.map((t) => t.id),
    ["a"],
  );
  assert.equal(store.state.cfg?.quality, "origin");
});

test("a failed load keeps the old value and still subscribes", async () => {
  const f = fakeBackend({
    list_tasks: new Error("boom"),
    list_monitors: [mon("m")],
    get_config: new Error("no"),
  });
  const store = new Store(f.backend);
  await store.start();
  assert.deepEqual(store.state.tasks, []);
  assert.equal(store.state.cfg, null);
  assert.equal(f.order.length, 3);
});

test("task:update replaces in place or puts a new task first", async () => {
  const f = fakeBackend({
    list_tasks: [task("a"), task("b"), task("c")],
    list_monitors: [],
    get_config: cfg(),
  });
  const store = new Store(f.backend);
  let redraws = 0;
  store.subscribe(() => redraws++);
  await store.start();
  const before = redraws;

  f.fire("task:update", { ...task("b"), status: "done" });
  assert.deepEqual(
    store.state.tasks.map((t) => `${t.id}:${t.status}`),
    ["a:running", "b:done", "c:running"],
  );
  f.fire("task:update", task("new"));
  assert.deepEqual(
    store.state.tasks.map((t) => t.id),
    ["new", "a", "b", "c"],
  );
  assert.equal(redraws, before + 2);
});

test("monitor:update upserts; monitor:list replaces the whole list", async () => {
  const f = fakeBackend({ list_tasks: [], list_monitors: [mon("x"), mon("y")], get_config: cfg() });
  const store = new Store(f.backend);
  await store.start();
  f.fire("monitor:update", mon("y", false));
  f.fire("monitor:update", mon("z"));
  assert.deepEqual(
    store.state.monitors.map((m) => `${m.id}:${m.enabled}`),
    ["z:true", "x:true", "y:false"],
  );
  // After a removal the list event wins, dropping what the updates added meanwhile.
  f.fire("monitor:list", [mon("x")]);
  assert.deepEqual(
    store.state.monitors.map((m) => m.id),
    ["x"],
  );
});

test("reloads replace on success and ignore failures", async () => {
  let tasks: unknown = [task("a")];
  const f = fakeBackend({ list_tasks: () => tasks, list_monitors: [], get_config: cfg() });
  const store = new Store(f.backend);
  await store.start();
  tasks = [task("b"), task("c")];
  await store.reloadTasks();
  assert.deepEqual(
    store.state.tasks.map((t) => t.id),
    ["b", "c"],
  );
  tasks = undefined;
  f.backend.invoke = async () => {
    throw "gone";
  };
  await store.reloadTasks();
  await store.refreshCfg();
  assert.deepEqual(
    store.state.tasks.map((t) => t.id),
    ["b", "c"],
  );
  assert.equal(store.state.cfg?.quality, "origin");
});

test("saveCfg writes the patch over the loaded settings, unknown keys included", async () => {
  const loaded = cfg({ cookie: "sid_tt=1", extraKey: "kept" } as Partial<Config>);
  const f = fakeBackend({
    list_tasks: [],
    list_monitors: [],
    get_config: loaded,
    save_config: (args: { cfg: Config }) => ({
      ...args.cfg,
      monitorInterval: Math.max(8, args.cfg.monitorInterval),
    }),
  });
  const store = new Store(f.backend);
  await store.start();
  const saved = await store.saveCfg({ quality: "hd", monitorInterval: 3 });
  const sent = f.calls.find((c) => c.cmd === "save_config")!.args!.cfg;
  assert.deepEqual(sent, { ...loaded, quality: "hd", monitorInterval: 3 });
  assert.equal(saved?.monitorInterval, 8);
  assert.equal(store.state.cfg?.monitorInterval, 8);
  assert.equal(f.calls.filter((c) => c.cmd === "get_config").length, 1);
});

test("saveCfg without loaded settings asks for fresh ones first; a failure hands back nothing", async () => {
  const f = fakeBackend({ get_config: cfg({ quality: "sd" }), save_config: (a: { cfg: Config }) => a.cfg });
  const store = new Store(f.backend);
  const saved = await store.saveCfg({ container: "flv" });
  assert.deepEqual(
    f.calls.map((c) => c.cmd),
    ["get_config", "save_config"],
  );
  assert.equal(saved?.quality, "sd");
  assert.equal(saved?.container, "flv");

  const failing = fakeBackend({ get_config: cfg(), save_config: new Error("disk full") });
  const other = new Store(failing.backend);
  await other.refreshCfg();
  assert.equal(await other.saveCfg({ quality: "hd" }), undefined);
  assert.equal(other.state.cfg?.quality, "origin");

  const noConfig = fakeBackend({ get_config: new Error("no"), save_config: (a: { cfg: Config }) => a.cfg });
  assert.equal(await new Store(noConfig.backend).saveCfg({ quality: "hd" }), undefined);
  assert.equal(
    noConfig.calls.some((c) => c.cmd === "save_config"),
    false,
  );
});
