#!/usr/bin/env bash
# Runs `npm ci` in each given folder whose node_modules is missing or older than its lock file.
# Usage: scripts/npm-ci.sh <folder>...
set -euo pipefail
for dir in "$@"; do
    stamp="$dir/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ] || [ "$dir/package.json" -nt "$stamp" ]; then
        echo "npm-ci: installing $dir"
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
done
