#!/usr/bin/env bash
# Makes the package a Windows user runs: a folder lumivex-<version>-windows-x64 and a zip of it,
# holding lumivex.exe, lumivex-headless.exe, the WebView2 runtime's loader WebView2Loader.dll and
# the licence texts (the SDK's for the loader, Debian's copyright files of the libraries built into
# the programs, the MinGW-w64 runtime's, those of the packages the page bundles). ffmpeg is not
# shipped: the program finds or downloads it.
#   scripts/windows/package.sh [build-dir] [out-dir]     (defaults: build-windows, <build-dir>/package)
# The build folder must hold a built lumivex.exe, with the page of scripts/build-ui.sh in it (not
# the placeholder a build without dist/ embeds), and lumivex-headless.exe.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-windows}
out=${2:-$dir/package}
version=$(sed -n 's/^project(lumivex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sdk=$(sed -n 's/^LUMIVEX_WEBVIEW2_SDK:PATH=//p' "$dir/CMakeCache.txt")
name=lumivex-$version-windows-x64
target=$out/$name

for exe in lumivex.exe lumivex-headless.exe; do
    [ -f "$dir/$exe" ] || {
        echo "windows/package: $dir/$exe is not built" >&2
        exit 1
    }
done
# The embedded files keep their names in the clear.
if grep -q -a -F "assets/placeholder.js" "$dir/lumivex.exe"; then
    echo "windows/package: $dir/lumivex.exe embeds the placeholder page, not the one of scripts/build-ui.sh" >&2
    exit 1
fi
licenses=(dist-licenses/*-LICENSE.txt)
[ -f "${licenses[0]}" ] || {
    echo "windows/package: dist-licenses/ holds no licence of the page's packages (scripts/build-ui.sh)" >&2
    exit 1
}
[ -f "$sdk/build/native/x64/WebView2Loader.dll" ] || {
    echo "windows/package: no WebView2 SDK in $dir (scripts/windows/webview2-sdk.sh)" >&2
    exit 1
}

rm -rf "$target" "$out/$name.zip"
mkdir -p "$target/licenses"
cp "$dir/lumivex.exe" "$dir/lumivex-headless.exe" "$sdk/build/native/x64/WebView2Loader.dll" "$target/"
# The build's line tables stay in the build folder.
x86_64-w64-mingw32-strip --strip-debug "$target/lumivex.exe" "$target/lumivex-headless.exe"
# Only what Windows itself has may be needed beside the loader.
for exe in lumivex.exe lumivex-headless.exe; do
    if x86_64-w64-mingw32-objdump -p "$target/$exe" | sed -n 's/^\tDLL Name: //p' |
        grep -qiv -E '^(kernel32|advapi32|bcrypt|crypt32|msvcrt|ws2_32|user32|shell32|shlwapi|ole32|oleaut32|rpcrt4|secur32|winmm|api-ms-win-[a-z0-9-]+)\.dll$'; then
        echo "windows/package: $exe needs a DLL that Windows does not have" >&2
        exit 1
    fi
done
cp "$sdk/LICENSE.txt" "$target/licenses/WebView2Loader-LICENSE.txt"
cp "$sdk/NOTICE.txt" "$target/licenses/WebView2Loader-NOTICE.txt"
# Debian's copyright file of each library the programs link statically, and of the compiler's
# runtime: the same source packages the Windows libraries are built from.
for pkg in libcurl4 libarchive13 libpcre2-8-0 liblzma5 libbrotli1 libfmt9 nlohmann-json3-dev \
    libz-mingw-w64-dev mingw-w64-x86-64-dev gcc-mingw-w64-base; do
    f=/usr/share/doc/$pkg/copyright
    [ -f "$f" ] || {
        echo "windows/package: $f is missing (scripts/install-deps.sh --windows installs it)" >&2
        exit 1
    }
    cp "$f" "$target/licenses/$pkg-copyright.txt"
done
# The page's script bundles these packages without their comments.
cp "${licenses[@]}" "$target/licenses/"
(cd "$out" && rm -f "$name.zip" && python3 -m zipfile -c "$name.zip" "$name")
echo "$out/$name.zip"
