// Stands in for the page until the real one is built: shows that the bridge answers commands and
// delivers events.
const bridge = window.__LUMIVEX__;
const app = document.getElementById('app');
app.innerHTML = `<main>
  <h1>Lumivex</h1>
  <p>界面尚未构建（运行 scripts/build-ui.sh）。以下内容来自本机命令。</p>
  <section><h2>app_info</h2><pre id="info">…</pre></section>
  <section><h2>get_config</h2><pre id="config">…</pre></section>
  <section><h2>事件</h2><pre id="events"></pre></section>
</main>`;

function show(id, value) {
  document.getElementById(id).textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
}

async function load() {
  if (!bridge) return show('info', 'no bridge');
  bridge.invoke('app_info').then((v) => show('info', v), (e) => show('info', 'error: ' + e));
  bridge.invoke('get_config').then((v) => show('config', v), (e) => show('config', 'error: ' + e));
  for (const event of ['task:update', 'monitor:update', 'monitor:list', 'log']) {
    const handler = bridge.transformCallback((e) => {
      const box = document.getElementById('events');
      box.textContent = `${e.event} ${JSON.stringify(e.payload)}\n` + box.textContent;
    });
    await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
  }
  window.__placeholderReady = true;
}

load();
