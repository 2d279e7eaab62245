#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
run.sh: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop
program cannot open its window. Either
  - start it on a virtual display:       xvfb-run -a ./build/lumivex
  - or use the program without windows:  ./build/lumivex-headless   (JSON lines on stdin/stdout)
MSG
    exit 1
fi
exec ./build/lumivex "$@"
