// Serves the built page on the loopback and opens it in Debian's Chromium with the mock bridge.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const distDir = join(here, "..", "..", "dist");
const mockScript = join(here, "mock-bridge.js");

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

// Serves dist/ on 127.0.0.1 at a free port; pictures of the page's rooms are answered with nothing.
export async function startServer() {
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const rel = normalize(url.pathname === "/" ? "/index.html" : url.pathname).replace(/^(\.\.[\\/])+/, "");
    try {
      const body = readFileSync(join(distDir, rel));
      res.writeHead(200, { "content-type": types[extname(rel)] || "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

// Playwright gives each launch a fresh, empty profile folder of its own.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return { browser, close: () => browser.close() };
}

// One page for many loads: each load starts the page afresh with the mock bridge set up from
// `setup` (handed over in the query string, which the page itself ignores).
export async function openSession(browser, url, viewport = { width: 1240, height: 800 }) {
  const context = await browser.newContext({ viewport, locale: "zh-CN", deviceScaleFactor: 1 });
  // Pictures from outside never load here; the page shows its empty boxes.
  await context.route(
    (u) => !u.href.startsWith(url),
    (route) => route.abort(),
  );
  await context.addInitScript({ content: readFileSync(mockScript, "utf8") });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const load = async (setup = {}) => {
    errors.length = 0;
    await page.goto(`${url}?mock=${encodeURIComponent(JSON.stringify(setup))}`);
    await page.locator(".frame").waitFor();
    // The store's loads and subscriptions answer at once from the mock; let them land.
    await page.waitForFunction(() => window.__mock.listening("monitor:list") > 0);
  };
  return { page, errors, load, close: () => context.close() };
}

// The texts of the notices on screen.
export async function noticeTexts(page) {
  return page.locator(".notice").allInnerTexts();
}

export async function showView(page, name) {
  await page.locator(".nav-item", { hasText: name }).click();
}
