#!/usr/bin/env bash
# Configures the Windows cross-build: installs what is missing, builds the cross-built libraries
# once per machine (scripts/windows/build-deps.sh), then runs CMake with the MinGW-w64 toolchain.
# Build afterwards with: cmake --build <build-dir> -j N
#   scripts/windows/build.sh [build-dir] [cmake options...]     (build-dir defaults to build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/configure.sh
dir=${1:-build-windows}
shift || true
windows_configure . "$dir" -DLUMIVEX_BENCH=OFF "$@"
windows_test_tools "$dir"
echo "windows/build.sh: configured $dir"
