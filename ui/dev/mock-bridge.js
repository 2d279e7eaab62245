// A stand-in for the desktop shell's bridge, for looking at the page in a plain browser.
// It keeps a small fake backend (settings, tasks, monitors), logs every call in __mock.calls and
// lets a driver fire native events, override answers and answer confirm().
(() => {
  const setup = JSON.parse(new URLSearchParams(location.search).get("mock") || "{}");
  const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

  const defaultCfg = {
    cookie: "",
    cookieSavedAt: "",
    outDir: "D:\\录播\\Lumivex",
    ffmpegPath: "",
    segmentMinutes: 30,
    container: "ts",
    autoRemuxMp4: true,
    deleteSrc: true,
    quality: "origin",
    monitorInterval: 30,
    autoRecord: true,
    reconnect: true,
    splitByProduct: false,
    productOnly: false,
    userAgent: "Mozilla/5.0",
  };

  const db = {
    cfg: { ...defaultCfg, ...(setup.cfg || {}) },
    tasks: clone(setup.tasks || []),
    monitors: clone(setup.monitors || []),
    ffmpeg: clone(
      setup.ffmpeg || {
        found: false,
        path: "",
        version: "",
        ffprobe: false,
        downloaded: false,
        bundled: false,
      },
    ),
    room: clone(setup.room || null),
    media: clone(setup.media || null),
    dialogs: clone(setup.dialogs || {}),
  };

  const loginOf = (cookie, savedAt) => {
    const logged = /sessionid=|sessionid_ss=|sid_tt=|passport_csrf_token=/i.test(cookie);
    const message = logged
      ? "已导入登录态 Cookie"
      : cookie.trim()
        ? "已导入 Cookie，但未检测到登录态"
        : "未登录（游客态）";
    return { length: [...cookie].length, logged, message, savedAt };
  };

  let taskSeq = 1;
  const newTask = (kind, title, extra) => ({
    id: `task-${kind}-${taskSeq++}`,
    kind,
    title,
    sub: "",
    status: "running",
    progress: 0,
    elapsed: 0,
    total: 0,
    size: 0,
    speed: "",
    output: "",
    message: "",
    createdAt: "2026-01-01 12:00:00",
    room: "",
    ...extra,
  });

  const handlers = {
    app_info: () => ({
      version: "7.3.0",
      soft_name: "Lumivex",
      dataDir: "",
      defaultOutDir: "",
      exe_dir: "",
      exe_path: "",
      outDir: db.cfg.outDir,
    }),
    get_config: () => db.cfg,
    save_config: ({ cfg }) => {
      const next = { ...cfg };
      if (!String(next.outDir).trim()) next.outDir = defaultCfg.outDir;
      if (next.monitorInterval <= 7) next.monitorInterval = 8;
      db.cfg = next;
      return db.cfg;
    },
    ffmpeg_status: () => db.ffmpeg,
    install_ffmpeg: () => null,
    set_ffmpeg_path: ({ path }) => {
      db.cfg = { ...db.cfg, ffmpegPath: path };
      return db.cfg;
    },
    probe_media: ({ path }) => {
      if (!db.media) throw "Invalid data found when processing input";
      return { ...db.media, path };
    },
    resolve_room: () => {
      if (!db.room) throw "未找到直播间";
      return db.room;
    },
    start_record: ({ opts }) => {
      const room = db.room || { webRid: "", qualities: [] };
      const task = newTask("record", room.nickname || "直链录制", {
        sub: "原画 · TS",
        message: "正在连接直播流…",
        room: room.webRid,
      });
      return { room, task };
    },
    stop_task: () => null,
    list_tasks: () => db.tasks,
    clear_finished_tasks: () => {
      db.tasks = db.tasks.filter((t) => t.status === "running" || t.status === "pending");
      return db.tasks;
    },
    remove_task: ({ id }) => {
      db.tasks = db.tasks.filter((t) => t.id !== id);
      return db.tasks;
    },
    list_monitors: () => db.monitors,
    add_monitor: ({ input, note, quality, segmentMinutes }) => {
      const rid = (String(input).match(/\d{5,}/) || ["0"])[0];
      const m = {
        id: `mon-${rid}`,
        webRid: rid,
        note: note || "",
        enabled: true,
        status: "offline",
        lastCheck: "2026-01-01 12:00:00",
        title: "",
        nickname: "",
        cover: "",
        taskId: "",
        quality: quality || "",
        segmentMinutes: segmentMinutes || 0,
        error: "",
      };
      db.monitors = [m, ...db.monitors];
      return m;
    },
    remove_monitor: ({ id }) => {
      db.monitors = db.monitors.filter((m) => m.id !== id);
      return db.monitors;
    },
    toggle_monitor: ({ id, enabled }) => {
      db.monitors = db.monitors.map((m) =>
        m.id === id ? { ...m, enabled, status: enabled ? m.status : "offline" } : m,
      );
      return db.monitors;
    },
    check_monitor: ({ id }) => db.monitors.find((m) => m.id === id) || null,
    check_all_monitors: () => db.monitors,
    transcode: ({ opts }) => {
      const output = opts.output || opts.input.replace(/\.[^./\\]+$/, "") + `_${opts.mode}.mp4`;
      return newTask("transcode", opts.input.split(/[\\/]/).pop(), { output });
    },
    split: ({ opts }) => newTask("split", opts.input.split(/[\\/]/).pop(), { output: "D:\\录播" }),
    reveal_path: () => null,
    open_path: () => null,
    login_state: () => loginOf(db.cfg.cookie, db.cfg.cookieSavedAt),
    save_cookie: ({ cookie }) => {
      db.cfg = { ...db.cfg, cookie, cookieSavedAt: "2026-01-01 12:30:00" };
      return loginOf(cookie, db.cfg.cookieSavedAt);
    },
    clear_cookie: () => {
      db.cfg = { ...db.cfg, cookie: "", cookieSavedAt: "" };
      return null;
    },
    open_login_window: () => null,
    read_login_cookie: () => {
      db.cfg = {
        ...db.cfg,
        cookie: "sessionid=0123456789abcdef; ttwid=1%7Cabc",
        cookieSavedAt: "2026-01-01 12:40:00",
      };
      return { count: 12, ...loginOf(db.cfg.cookie, db.cfg.cookieSavedAt) };
    },
    "plugin:dialog|open": ({ options }) => {
      const key = options.directory ? "folder" : "file";
      return db.dialogs[key] === undefined ? null : db.dialogs[key];
    },
    "plugin:dialog|save": () => (db.dialogs.save === undefined ? null : db.dialogs.save),
    "plugin:dialog|message": () => "Ok",
  };

  const callbacks = new Map();
  const listeners = [];
  let callbackSeq = 1;
  let eventSeq = 1;
  handlers["plugin:event|listen"] = ({ event, handler }) => {
    const eventId = eventSeq++;
    listeners.push({ event, eventId, handler });
    return eventId;
  };
  handlers["plugin:event|unlisten"] = ({ event, eventId }) => {
    const at = listeners.findIndex((l) => l.event === event && l.eventId === eventId);
    if (at >= 0) listeners.splice(at, 1);
    return null;
  };

  const overrides = new Map(Object.entries(setup.overrides || {}));
  const mock = {
    db,
    calls: [],
    questions: [],
    confirmAnswer: true,
    // { value } answers that value, { error } fails with that text, { pending: true } never answers.
    set(cmd, answer) {
      overrides.set(cmd, answer);
    },
    clear(cmd) {
      overrides.delete(cmd);
    },
    emit(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) {
        const cb = callbacks.get(l.handler);
        if (cb) cb({ event, id: l.eventId, payload: clone(payload) });
      }
    },
    listening(event) {
      return listeners.filter((l) => l.event === event).length;
    },
    sent(cmd) {
      return mock.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
  window.__mock = mock;

  window.__LUMIVEX__ = {
    invoke(cmd, args = {}) {
      mock.calls.push({ cmd, args: clone(args) });
      const o = overrides.get(cmd);
      if (o) {
        if (o.pending) return new Promise(() => undefined);
        if ("error" in o) return Promise.reject(o.error);
        return Promise.resolve(clone(o.value));
      }
      const h = handlers[cmd];
      if (!h) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(clone(h(args)));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    transformCallback(fn) {
      const id = callbackSeq++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };

  window.alert = (text) => {
    mock.questions.push(String(text));
  };
  window.confirm = (text) => {
    mock.questions.push(String(text));
    return Promise.resolve(mock.confirmAnswer);
  };
})();
