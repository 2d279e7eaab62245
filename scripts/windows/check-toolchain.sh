#!/usr/bin/env bash
# Builds the toolchain check (scripts/windows/smoke) with the cross-built libraries, makes sure
# the .exe needs no DLL beyond Windows' own, and runs it under Wine.
#   scripts/windows/check-toolchain.sh [build-dir]     (build-dir defaults to build-windows-check)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/configure.sh
dir=${1:-build-windows-check}
windows_configure scripts/windows/smoke "$dir"
cmake --build "$dir"

exe=$dir/toolchain_test.exe
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
echo "windows/check-toolchain: $exe imports:" $imports
if echo "$imports" | grep -qiv -E '^(kernel32|advapi32|bcrypt|crypt32|msvcrt|ws2_32|user32|shell32|ole32|rpcrt4|secur32|winmm|api-ms-win-[a-z0-9-]+)\.dll$'; then
    echo "windows/check-toolchain: the .exe needs a DLL that Windows does not have" >&2
    exit 1
fi

trap './scripts/windows/wine.sh down "$dir/wine"' EXIT
ctest --test-dir "$dir" --output-on-failure
