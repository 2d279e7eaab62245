// Builds the page into <repo>/dist: index.html, assets/app.js and assets/app.css, nothing else; and
// into <repo>/dist-licenses the licence of every package the script takes code from, which go
// with the program (the Windows package, the install rules).
import { build } from "esbuild";
import { copyFileSync, mkdirSync, rmSync, writeFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
const assets = join(dist, "assets");
const licenses = join(here, "..", "dist-licenses");

rmSync(dist, { recursive: true, force: true });
rmSync(licenses, { recursive: true, force: true });
mkdirSync(assets, { recursive: true });
mkdirSync(licenses);

const result = await build({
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
  metafile: true,
  absWorkingDir: here,
});

// The minified script keeps no comments, so a bundled package's notice travels as a file of its own.
const bundled = new Map();
for (const input of Object.keys(result.metafile.inputs)) {
  const at = input.lastIndexOf("node_modules/");
  if (at < 0) continue;
  const path = input.slice(at + "node_modules/".length).split("/");
  const name = path.slice(0, path[0].startsWith("@") ? 2 : 1).join("/");
  bundled.set(name, join(here, input.slice(0, at), "node_modules", name));
}
for (const [name, dir] of [...bundled].sort()) {
  const notice = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (!notice) {
    console.error(`build-ui: ${name} is in the page's script but has no licence file`);
    process.exit(1);
  }
  copyFileSync(join(dir, notice), join(licenses, `${name.replace("/", "-")}-LICENSE.txt`));
}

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
