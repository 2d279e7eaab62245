// The built page's weight and, in headless Chromium against the mock bridge, the time from
// navigation to the first painted view. Run after scripts/build-ui.sh: node bench/page_bench.mjs
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { distDir, launchBrowser, openSession, startServer } from "../ui/dev/harness.mjs";

for (const name of ["assets/app.js", "assets/app.css", "index.html"]) {
  const raw = readFileSync(join(distDir, name));
  const br = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  });
  console.log(
    `${name.padEnd(15)} raw ${String(raw.length).padStart(7)} B   brotli ${String(br.length).padStart(6)} B`,
  );
}

const runs = 15;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1].toFixed(1);
const server = await startServer();
const { browser, close } = await launchBrowser();
try {
  const session = await openSession(browser, server.url);
  // Marks the moment the frame is first in the document.
  await session.page.context().addInitScript(() => {
    new MutationObserver((_, watch) => {
      if (document.getElementById("app")?.firstChild) {
        window.__framed = performance.now();
        watch.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const framed = [];
  const painted = [];
  for (let i = 0; i < runs; i++) {
    await session.load({});
    const t = await session.page.evaluate(() => ({
      framed: window.__framed,
      painted: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
    }));
    framed.push(t.framed);
    painted.push(t.painted);
  }
  await session.close();
  console.log(
    `Chromium, ${runs} loads, median ms after navigation: frame in the document ${median(framed)}, first contentful paint ${median(painted)}`,
  );
} finally {
  await close();
  await server.close();
}
