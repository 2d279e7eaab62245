#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              the plain build (build/), then the page's tests
#   scripts/test.sh --sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/npm-ci.sh tests/browser
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--sanitize" ]; then
    ./scripts/build.sh build-asan -DLUMIVEX_SANITIZE=ON -DLUMIVEX_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build-asan -j "$jobs" --output-on-failure
else
    ./scripts/build.sh build
    ctest --test-dir build -j "$jobs" --output-on-failure
    ./scripts/test-ui.sh
fi
