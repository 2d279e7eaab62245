#!/usr/bin/env bash
# The page's tests: type check, unit tests, then the views in Chromium against a mock bridge.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-ui.sh
cd ui
node_modules/.bin/tsc --noEmit -p .
node test/run.mjs
node --test dev/views.test.mjs
