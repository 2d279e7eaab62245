#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              the plain build (build/), then the page's tests
#   scripts/test.sh --sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh --tsan       with ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/npm-ci.sh tests/browser
jobs=$(nproc 2>/dev/null || echo 2)
# The sanitizer builds: -O1 with line tables only, about half the build time of the default
# flags, and the reports still name file and line.
quick="-O1 -g1 -DNDEBUG"
case "${1:-}" in
--sanitize)
    ./scripts/build.sh build-asan -DLUMIVEX_SANITIZE=ON -DLUMIVEX_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$quick"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build-asan -j "$jobs" --output-on-failure
    ;;
--tsan)
    ./scripts/build.sh build-tsan -DLUMIVEX_TSAN=ON -DLUMIVEX_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$quick"
    # A report fails the test; children that are our own programs report the same way.
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure
    ;;
"")
    ./scripts/build.sh build
    ctest --test-dir build -j "$jobs" --output-on-failure
    ./scripts/test-ui.sh
    ;;
*)
    echo "usage: scripts/test.sh [--sanitize | --tsan]" >&2
    exit 2
    ;;
esac
