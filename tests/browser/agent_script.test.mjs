// The agent script in Debian's Chromium: what it reports from a room page's own traffic and product
// cards, through the page bridge and the "#dy=" fragment, and that the page never notices it.
// Run directly (not under `node --test`) so that exit code 77 reaches CTest as a skip.
import assert from 'node:assert/strict';
import {existsSync, readFileSync} from 'node:fs';
import http from 'node:http';
import {after, before, test} from 'node:test';

const CHROMIUM = process.env.LUMIVEX_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(CHROMIUM)) {
    console.log(`skipped: ${CHROMIUM} is not installed`);
    process.exit(77);
}
let chromium;
try {
    ({chromium} = await import('playwright-core'));
} catch (e) {
    console.error('playwright-core is missing: run `npm ci` in tests/browser (scripts/test.sh does)');
    throw e;
}

const SOURCE = readFileSync(new URL('../../src/product/agent_script.js', import.meta.url), 'utf8');
const QUOTED = '"__RID__"';

// As the program does it: the quoted placeholder becomes an ASCII-only JSON string literal.
function agentFor(rid) {
    const literal = JSON.stringify(rid).replace(
        /[\u007f-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
    return SOURCE.split(QUOTED).join(literal);
}

// Every UTF-8 byte as %XX but for letters, digits and - _ . ! ~ * ' ( ), written out here on
// purpose rather than taken from encodeURIComponent.
function percentEncode(text) {
    let out = '';
    for (const byte of Buffer.from(text, 'utf8')) {
        const c = String.fromCharCode(byte);
        out += /[A-Za-z0-9\-_.!~*'()]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
}

const RID = '7318"x\'\\</script>\u2028直播';
const EMPTY = {
    id: '',
    title: '',
    raw: ''
};

// Answers of the fake site, by path.
const api = new Map();
function answer(path, body, type = 'application/json; charset=utf-8') {
    api.set(path, {type, body: typeof body === 'string' ? body : JSON.stringify(body)});
    return typeof body === 'string' ? undefined : body;
}

const top = answer('/webcast/ecom/top', {
    status_code: 0,
    data: {
        top_promotion: {
            promotion_id: '3712345678901234',
            title: '保温杯 ☕🎁 \'A&B=C\' (新) 100%+#~*!',
            price: 9900,
        },
    },
});
const nested = answer('/webcast/shop/product/list', {
    data: {
        items: [
            {product_id: '22222222', title: '短的', price: 1},
            {
                product_id: '33333333',
                name: '最长的',
                specs: [{k: 'color', v: '红'}, {k: 'size', v: 'XL'}],
                desc: '描述'.repeat(50),
            },
            {id: '12345', title: '编号太短', desc: 'z'.repeat(5000)},
        ],
        extra: {deeper: [{product_id: '44444444', title: '深处的', x: 1}]},
    },
});
answer('/webcast/feed/list', {top_promotion: {product_id: '99999999', title: '不该出现'}});
answer('/webcast/promotion/bin', {top_promotion: {product_id: '88888888', title: '二进制'}});
answer('/webcast/product/html', '<html>not json</html>', 'text/html');
answer('/webcast/product/bad', '{"top_promotion": ', 'application/json');
const explain =
    answer('/webcast/explain/now', {topPromotion: {product_id: '45454545', title: '讲解中的商品'}});
const big = answer('/webcast/promotion/big', {
    data: {data: {topPromotion: {product_id: '66666666', title: '大件', desc: 'x'.repeat(50000)}}},
});
// A product whose JSON has an emoji starting at code unit 39999, where the cut falls inside it.
const emojiProduct = {
    product_id: '55555555',
    title: '表情',
    desc: ''
};
emojiProduct.desc =
    'a'.repeat(39999 - JSON.stringify({...emojiProduct, desc: '😀'}).indexOf('😀')) + '😀'.repeat(9);
answer('/webcast/promotion/emoji', {top_promotion: emojiProduct});

const DOM_CASES = {
    link: {
        html: `<div class="card"><div>女士羊毛大衣</div><div>¥199</div>
                 <a href="/item?from=live&id=3456789012345&x=1">详情</a>
                 <button>去购买</button></div>
               <div class="card"><div>第二件</div><button>去购买</button></div>`,
        id: '3456789012345',
        title: '女士羊毛大衣 ¥199 详情 去购买',
    },
    dataAttr: {
        // The first link has too few digits, so the data attribute gives the id, not the second link.
        html:
            `<section><div class="card"><a href="/item?id=1234567">看看</a><a href="/item?id=12345678901">再看</a>
                 <div><span data-product-id="998877">真丝睡衣</span></div><span>抢购</span></div></section>`,
        id: '998877',
        title: '看看再看 真丝睡衣 抢购',
    },
    titleOnly: {
        html: `<div class="card"><div>限时秒杀 纯棉T恤</div><span>讲解中</span></div>`,
        id: '',
        title: '限时秒杀 纯棉T恤 讲解中',
    },
    hiddenText: {
        html: `<div class="card"><div style="display:none">${'长'.repeat(300)}</div><div>羊绒围巾</div>
                 <button>马上抢</button></div>`,
        id: '',
        title: '羊绒围巾 马上抢',
    },
    cut: {
        html: `<div class="card"><div>${'好'.repeat(120)}</div><button>去抢购</button></div>`,
        id: '',
        title: '好'.repeat(80),
    },
};

// The page's side: a bridge stub that records report calls, and requests made as a page would.
function installBridge(mode) {
    window.__calls = [];
    if (mode === 'none') return;
    window.__LUMIVEX__ = {
        invoke(cmd, args) {
            window.__calls.push([cmd, args]);
            if (mode === 'throw') throw new Error('bridge down');
            return mode === 'resolve' ? Promise.resolve(null) : Promise.reject('不允许的命令');
        },
    };
}

function installRequests() {
    const show = async (v) => {
        if (v instanceof ArrayBuffer) return `ab:${v.byteLength}:${new TextDecoder().decode(v)}`;
        if (v instanceof Blob) return `blob:${v.size}:${await v.text()}`;
        return typeof v === 'string' ? v : JSON.stringify(v);
    };
    window.request = async (how, path, type) => {
        if (how === 'fetch' || how === 'fetchRequest') {
            try {
                const r = await fetch(how === 'fetch' ? path : new Request(path));
                return {status: r.status, header: r.headers.get('x-page'), body: await r.text()};
            } catch (e) {
                return {rejected: e.name};
            }
        }
        return new Promise((resolve) => {
            const xhr = new XMLHttpRequest();
            xhr.open('GET', path);
            if (type) xhr.responseType = type;
            xhr.onload = async () => resolve({
                status: xhr.status,
                state: xhr.readyState,
                header: xhr.getResponseHeader('x-page'),
                body: await show(xhr.response)
            });
            xhr.onerror = () => resolve({error: true, state: xhr.readyState});
            xhr.send();
        });
    };
}

function roomPage(params) {
    const cards = DOM_CASES[params.get('cards')];
    return `<!doctype html><html><head><meta charset="utf-8"><title>直播间</title><script>
(${installBridge})(${JSON.stringify(params.get('bridge') || 'reject')});
(${installRequests})();
</script></head><body>${cards ? cards.html : '<div>欢迎来到直播间</div>'}</body></html>`;
}

let server;
let base;
let browser;

before(async () => {
    server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        if (url.pathname === '/room') {
            res.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
            res.end(roomPage(url.searchParams));
            return;
        }
        const a = api.get(url.pathname);
        res.writeHead(a ? 200 : 404, {'content-type': a ? a.type : 'text/plain', 'x-page': 'kept'});
        res.end(a ? a.body : 'missing');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    // launch() gives the browser a fresh profile folder of its own and removes it on close.
    browser = await chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: [
            '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync'
        ],
    });
});

after(async () => {
    await browser?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

// A room page with the agent injected (or not), and the page errors it raised. A page is made once
// per kind and then only navigated: every room gets a new document, and so a new agent.
const pages = new Map();
let rooms = 0;
async function openRoom(query = '', {agent = true} = {}) {
    const kind = String(agent);
    if (!pages.has(kind)) {
        const context = await browser.newContext();
        if (agent) await context.addInitScript(agentFor(RID));
        const page = await context.newPage();
        const entry = {page, errors: []};
        page.on('pageerror', (e) => entry.errors.push(e.message));
        pages.set(kind, entry);
    }
    const entry = pages.get(kind);
    entry.errors = [];
    await entry.page.goto(`${base}/room?${query}&n=${++rooms}`);
    return {page: entry.page, errors: entry.errors};
}

const request = (page, how, path, type) =>
    page.evaluate(([h, p, t]) => window.request(h, p, t), [how, path, type]);
const scan = (page) => page.evaluate(() => window.__dyScan());
const calls = (page) => page.evaluate(() => window.__calls);
// Lets the agent's side reads of finished requests run out.
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 100)));

// Scans until the address changes, as the scan loop's polling would see it.
async function scanUntilNew(page) {
    const previous = page.url();
    await page.waitForFunction(
        (prev) => (window.__dyScan(), location.href !== prev), previous, {polling: 20, timeout: 30000});
}

function productOf(o) {
    const id = String(o.product_id || o.promotion_id || o.productId || o.id || '');
    const title = String(o.title || o.name || '');
    return {id, title, raw: JSON.stringify(o).slice(0, 40000)};
}

// The page address carries the product, and the last bridge call reported it for RID.
async function expectReported(page, product, reports) {
    const fragment = JSON.stringify({id: product.id, title: product.title, raw: product.raw});
    assert.ok(page.url().endsWith('#dy=' + percentEncode(fragment)), page.url().slice(0, 300));
    const hash = page.url().slice(page.url().indexOf('#dy=') + 4);
    assert.deepEqual(JSON.parse(decodeURIComponent(hash)), product);
    const sent = await calls(page);
    assert.equal(sent.length, reports);
    assert.deepEqual(sent.at(-1), [
        'report_product',
        {payload: JSON.stringify({rid: RID, id: product.id, title: product.title, raw: product.raw})},
    ]);
}

test('reports the product found in the page traffic, and only when it changes', async () => {
    const {page, errors} = await openRoom();
    await scan(page);
    await expectReported(page, EMPTY, 1);  // the first scan always reports

    // Nothing here counts: an address of no interest, binary answers, answers that are not JSON.
    await request(page, 'fetch', '/webcast/feed/list');
    await request(page, 'xhr', '/webcast/feed/list');
    await request(page, 'xhr', '/webcast/promotion/bin', 'arraybuffer');
    await request(page, 'xhr', '/webcast/promotion/bin', 'blob');
    await request(page, 'fetch', '/webcast/product/html');
    await request(page, 'xhr', '/webcast/product/bad');
    await settle(page);
    await scan(page);
    await scan(page);
    await expectReported(page, EMPTY, 1);

    await request(page, 'fetch', '/webcast/ecom/top');
    await scanUntilNew(page);
    await scan(page);
    await expectReported(page, productOf(top.data.top_promotion), 2);

    // A walk over a nested answer: the longest raw of the products with an id of 6 or more wins.
    await request(page, 'xhr', '/webcast/shop/product/list');
    await scanUntilNew(page);
    await expectReported(page, productOf(nested.data.items[1]), 3);

    await request(page, 'fetchRequest', '/webcast/explain/now');
    await scanUntilNew(page);
    await expectReported(page, productOf(explain.topPromotion), 4);

    // The product data is cut at 40000 characters, and never inside a surrogate pair.
    await request(page, 'fetch', '/webcast/promotion/big');
    await scanUntilNew(page);
    const bigProduct = productOf(big.data.data.topPromotion);
    assert.equal(bigProduct.raw.length, 40000);
    await expectReported(page, bigProduct, 5);

    await request(page, 'xhr', '/webcast/promotion/emoji');
    await scanUntilNew(page);
    const emoji = productOf(emojiProduct);
    emoji.raw = JSON.stringify(emojiProduct).slice(0, 39999);
    await expectReported(page, emoji, 6);

    // A product found again is not sent again.
    await request(page, 'xhr', '/webcast/promotion/emoji');
    await settle(page);
    await scan(page);
    assert.equal((await calls(page)).length, 6);
    assert.deepEqual(errors, []);
});

test('the page sees the same answers and errors with the agent as without it', async () => {
    const script = [
        ['fetch', '/webcast/ecom/top'],
        ['fetchRequest', '/webcast/explain/now'],
        ['fetch', '/webcast/product/bad'],
        ['fetch', '/webcast/missing/product'],
        ['fetch', 'http://127.0.0.1:1/product'],
        ['fetch', 'nope://product'],
        ['xhr', '/webcast/shop/product/list'],
        ['xhr', '/webcast/shop/product/list', 'json'],
        ['xhr', '/webcast/promotion/bin', 'arraybuffer'],
        ['xhr', '/webcast/promotion/bin', 'blob'],
        ['xhr', '/webcast/product/html', 'document'],
        ['xhr', 'http://127.0.0.1:1/product'],
    ];
    const seen = [];
    for (const agent of [false, true]) {
        const {page, errors} = await openRoom('', {agent});
        const results = [];
        for (const [how, path, type] of script) results.push(await request(page, how, path, type));
        // A reused request object and one whose open the browser refuses.
        results.push(await page.evaluate(async () => {
            const xhr = new XMLHttpRequest();
            const load = (path) => new Promise((resolve) => {
                xhr.onload = () => resolve(xhr.responseText.length);
                xhr.open('GET', path);
                xhr.send();
            });
            const lengths = [await load('/webcast/ecom/top'), await load('/webcast/explain/now')];
            let refused;
            try {
                xhr.open('GE T', '/x');
            } catch (e) {
                refused = e.name;
            }
            return {
                lengths,
                refused,
                fetchLength: fetch.length,
                sendLength: XMLHttpRequest.prototype.send.length
            };
        }));
        await settle(page);
        seen.push(results);
        assert.deepEqual(errors, []);
    }
    assert.deepEqual(seen[1], seen[0]);
    assert.equal(seen[0][0].body, api.get('/webcast/ecom/top').body);
    assert.equal(seen[0][4].rejected, 'TypeError');
});

test('the page cards stand in when the traffic has no product', async () => {
    for (const [name, c] of Object.entries(DOM_CASES)) {
        const {page, errors} = await openRoom(`cards=${name}`);
        await scan(page);
        const product = {
            id: c.id,
            title: c.title,
            raw: JSON.stringify({id: c.id, title: c.title, from: 'dom'})
        };
        await expectReported(page, product, 1).catch((e) => {
            e.message = `${name}: ${e.message}`;
            throw e;
        });
        if (name === 'link') {
            // A find in the traffic replaces the card's product; the cards are not read again.
            await request(page, 'fetch', '/webcast/ecom/top');
            await scanUntilNew(page);
            await scan(page);
            await expectReported(page, productOf(top.data.top_promotion), 2);
        }
        assert.deepEqual(errors, [], name);
    }
});

test('the fragment is set whatever the bridge does, and a second copy of the agent stays idle', async () => {
    for (const mode of ['resolve', 'reject', 'throw', 'none']) {
        const {page, errors} = await openRoom(`bridge=${mode}`);
        await scan(page);
        assert.ok(page.url().endsWith('#dy=' + percentEncode(JSON.stringify(EMPTY))), mode);
        assert.equal((await calls(page)).length, mode === 'none' ? 0 : 1, mode);
        assert.deepEqual(errors, [], mode);
    }
    const {page} = await openRoom('', {agent: false});
    const idle = await page.evaluate((agent) => {
        window.__dyAgent = true;
        (0, eval)(agent);
        return [typeof window.__dyScan, String(fetch).includes('[native code]')];
    }, agentFor(RID));
    assert.deepEqual(idle, ['undefined', true]);
});
