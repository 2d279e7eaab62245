// The page's bridge script (src/shell/desktop/bridge.js) as WebView2 runs it, in Debian's
// Chromium against a stand-in window.chrome.webview: each call goes out as a text {n, cmd, args}
// and is settled by the message {n, ok|err} of its own number; events arrive as messages
// {event, listeners, payload}; the channel is taken before any page script can replace it.
// Run directly (not under `node --test`) so that exit code 77 reaches CTest as a skip.
import assert from 'node:assert/strict';
import {existsSync, readFileSync} from 'node:fs';
import {after, before, test} from 'node:test';

const CHROMIUM = process.env.LUMIVEX_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(CHROMIUM)) {
    console.log(`skipped: ${CHROMIUM} is not installed`);
    process.exit(77);
}
const {chromium} = await import('playwright-core');
const BRIDGE = readFileSync(new URL('../../src/shell/desktop/bridge.js', import.meta.url), 'utf8');

// What WebView2 gives a page: postMessage to the host, and 'message' events from it.
const STAND_IN = `(() => {
    const listeners = [];
    window.__sent = [];
    window.__host = (data) => listeners.forEach((l) => l({data}));
    window.chrome = {webview: {
        postMessage: (m) => window.__sent.push(m),
        addEventListener: (type, l) => { if (type === 'message') listeners.push(l); },
    }};
})();`;

let browser;
let page;

before(async () => {
    browser = await chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    const context = await browser.newContext();
    await context.addInitScript(STAND_IN + '\n' + BRIDGE);
    page = await context.newPage();
    await page.goto('data:text/html,<title>page</title>');
});

after(async () => {
    await browser?.close();
});

test('a call is a text with its own number, settled only by the answer of that number', async () => {
    const r = await page.evaluate(async () => {
        const b = window.__LUMIVEX__;
        const first = b.invoke('list_tasks');
        const second = b.invoke('stop_task', {id: 'x'}).then((v) => ({v}), (e) => ({e, type: typeof e}));
        const sent = window.__sent.slice();
        window.__host('not an answer');
        window.__host({n: 99, ok: 'stray'});
        window.__host({n: 2, err: '任务未在运行'});
        window.__host({n: 1, ok: [1, 2]});
        window.__host({n: 1, ok: 'twice'});
        return {sent, first: await first, second: await second};
    });
    assert.deepEqual(r.sent.map((m) => [typeof m, JSON.parse(m)]), [
        ['string', {n: 1, cmd: 'list_tasks', args: {}}],
        ['string', {n: 2, cmd: 'stop_task', args: {id: 'x'}}],
    ]);
    assert.deepEqual(r.first, [1, 2]);
    assert.deepEqual(r.second, {e: '任务未在运行', type: 'string'});
});

test('events reach the callbacks they name, a once callback once', async () => {
    const r = await page.evaluate(() => {
        const b = window.__LUMIVEX__;
        const seen = [];
        const kept = b.transformCallback((e) => seen.push(['kept', e]));
        const once = b.transformCallback((e) => seen.push(['once', e]), true);
        window.__host({event: 'task:update', listeners: [[kept, 7], [once, 8]], payload: {id: 't'}});
        window.__host({event: 'task:update', listeners: [[once, 8]], payload: {id: 'again'}});
        window.__host({event: 'log', listeners: 'not a list', payload: {}});
        return seen;
    });
    assert.deepEqual(r, [
        ['kept', {event: 'task:update', id: 7, payload: {id: 't'}}],
        ['once', {event: 'task:update', id: 8, payload: {id: 't'}}],
    ]);
});

test('a page that replaces the channel afterwards neither sees nor changes the calls', async () => {
    const r = await page.evaluate(async () => {
        const before = window.__sent.length;
        const stolen = [];
        window.chrome.webview.postMessage = (m) => stolen.push(m);
        const answered = window.__LUMIVEX__.invoke('app_info');
        const sent = window.__sent.slice(before).map((m) => JSON.parse(m));
        window.__host({n: sent[0].n, ok: {version: '7.3.0'}});
        return {stolen, sent, answered: await answered, frozen: Object.isFrozen(window.__LUMIVEX__)};
    });
    assert.deepEqual(r.stolen, []);
    assert.equal(r.sent[0].cmd, 'app_info');
    assert.deepEqual(r.answered, {version: '7.3.0'});
    assert.equal(r.frozen, true);
});

test('confirm is the message dialog with OK and Cancel, true only on "Ok"', async () => {
    const r = await page.evaluate(async () => {
        const answers = [];
        for (const reply of ['Ok', 'Cancel']) {
            const before = window.__sent.length;
            const asked = window.confirm('删除？');
            const sent = JSON.parse(window.__sent[before]);
            window.__host({n: sent.n, ok: reply});
            answers.push([sent.cmd, sent.args, await asked]);
        }
        return answers;
    });
    assert.deepEqual(r, [
        ['plugin:dialog|message', {message: '删除？', buttons: 'OkCancel'}, true],
        ['plugin:dialog|message', {message: '删除？', buttons: 'OkCancel'}, false],
    ]);
});
