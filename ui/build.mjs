// Builds the page into <repo>/dist: index.html, assets/app.js and assets/app.css, nothing else.
import { build } from "esbuild";
import { mkdirSync, rmSync, writeFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
const assets = join(dist, "assets");

rmSync(dist, { recursive: true, force: true });
mkdirSync(assets, { recursive: true });

await build({
  entryPoints: { app: join(here, "src", "main.tsx") },
  outdir: assets,
  bundle: true,
  minify: true,
  format: "iife",
  target: ["es2020", "safari16"],
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  logLevel: "warning",
});

const html = `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Lumivex</title>
<link rel="stylesheet" href="./assets/app.css">
<script defer src="./assets/app.js"></script>
</head>
<body>
<div id="app"></div>
</body>
</html>
`;
writeFileSync(join(dist, "index.html"), html);

const built = readdirSync(assets).sort();
if (built.join(",") !== "app.css,app.js") {
  console.error(`build-ui: unexpected assets: ${built.join(", ")}`);
  process.exit(1);
}
