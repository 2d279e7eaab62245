#!/usr/bin/env bash
# Builds the page into dist/: index.html, assets/app.js and assets/app.css (npm ci first, when
# ui/node_modules is missing or stale).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/npm-ci.sh ui
(cd ui && node build.mjs)
