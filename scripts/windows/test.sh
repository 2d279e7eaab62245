#!/usr/bin/env bash
# Installs what is missing, builds the page, cross-builds the core, lumivex.exe, lumivex-headless.exe
# and the test programs for Windows, puts the Windows builds of ffmpeg and ffprobe into the build's
# Wine prefix, runs every test under Wine in one prefix, then makes the package
# (scripts/windows/package.sh), looks at what it holds and starts its lumivex.exe on Microsoft's
# own loader, which finds no runtime under Wine. A fresh clone needs nothing run before it.
#   scripts/windows/test.sh [build-dir]     (build-dir defaults to build-windows-test)
# Test output goes to files (Wine's server and services would otherwise hold the pipes) and is
# printed when a test fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/configure.sh
dir=${1:-build-windows-test}
jobs=${LUMIVEX_JOBS:-$(nproc 2>/dev/null || echo 2)}
start=$SECONDS
# -O1 with line tables: about half the build time, and failures still name file and line.
windows_configure . "$dir" -DLUMIVEX_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
prefix=$(sed -n 's/^LUMIVEX_WINEPREFIX:PATH=//p' "$dir/CMakeCache.txt")
trap './scripts/windows/wine.sh down "$prefix"' EXIT
# The real ffmpeg.exe and ffprobe.exe, so that the tests that need them run too.
windows_test_tools "$dir"
configured=$SECONDS

# Building lists each program's tests, which runs it under Wine already.
cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1 || {
    grep -E -A5 "error|FAILED" "$dir/build.log" | head -100 >&2
    echo "windows/test: the build failed; all of it is in $dir/build.log" >&2
    exit 1
}
built=$SECONDS

# A test that fails is run once more: now and then a program does not come up under a loaded
# Wine at all. Every failed run is printed all the same.
status=0
ctest --test-dir "$dir" -j "$jobs" --timeout 300 --output-on-failure --repeat until-pass:2 \
    >"$dir/ctest.log" 2>&1 || status=$?
if [ $status != 0 ]; then
    cat "$dir/ctest.log" >&2
else
    grep -E "tests passed|Total Test time" "$dir/ctest.log"
    if grep -q -E "\*\*\*(Failed|Timeout|Exception)" "$dir/ctest.log"; then
        echo "windows/test: these failed once and passed when run again:" >&2
        grep -E "\*\*\*(Failed|Timeout|Exception)" "$dir/ctest.log" >&2
    fi
fi
tested=$SECONDS

# The package, and its program on the loader it ships: without a runtime it says so and ends 1.
zip=$(./scripts/windows/package.sh "$dir" "$dir/package")
folder=${zip%.zip}
for license in dist-licenses/*; do
    if ! cmp -s "$license" "$folder/licenses/$(basename "$license")"; then
        echo "windows/test: the package lacks the page's $(basename "$license")" >&2
        status=1
    fi
done
# A program that embeds the placeholder page is refused: here the program built, with the
# placeholder's file name in it as an embedding leaves it.
placeholder=$dir/package-placeholder
rm -rf "$placeholder"
mkdir -p "$placeholder"
cp "$dir/lumivex.exe" "$dir/lumivex-headless.exe" "$placeholder/"
printf 'assets/placeholder.js' >>"$placeholder/lumivex.exe"
grep '^LUMIVEX_WEBVIEW2_SDK:' "$dir/CMakeCache.txt" >"$placeholder/CMakeCache.txt"
if ./scripts/windows/package.sh "$placeholder" "$placeholder/out" >/dev/null 2>&1; then
    echo "windows/test: package.sh packaged a program with the placeholder page" >&2
    status=1
fi
answers=$(cd "$dir" && pwd)/package/dialogs.txt
rm -f "$answers" "$answers.asked"
code=0
wine_sh=$PWD/scripts/windows/wine.sh
(cd "$folder" && LUMIVEX_TEST_DIALOGS=$answers "$wine_sh" run "$prefix" ./lumivex.exe >/dev/null 2>&1) || code=$?
if [ $code != 1 ] || ! grep -q "Microsoft Edge WebView2 Runtime" "$answers.asked" 2>/dev/null; then
    echo "windows/test: the package's lumivex.exe did not report the missing runtime (exit $code)" >&2
    status=1
fi
echo "windows/test: configure $((configured - start)) s, build $((built - configured)) s," \
    "tests $((tested - built)) s, package $((SECONDS - tested)) s: $zip"
exit $status
