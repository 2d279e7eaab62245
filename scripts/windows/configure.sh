# Sourced by the Windows scripts: makes sure the cross toolchain, its libraries and the WebView2
# SDK are there and the page is built (dist/, which lumivex.exe embeds), then configures a CMake
# project with them; puts the tests' ffmpeg.exe and ffprobe.exe into a build's Wine prefix.
#   windows_configure SOURCE-DIR BUILD-DIR [cmake options...]
#   windows_test_tools BUILD-DIR
windows_configure() {
    local src=$1 dir=$2 prefix sdk
    shift 2
    ./scripts/install-deps.sh --windows
    ./scripts/build-ui.sh
    prefix=$(./scripts/windows/build-deps.sh | tail -n 1)
    sdk=$(./scripts/windows/webview2-sdk.sh | tail -n 1)
    mkdir -p "$dir"
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DLUMIVEX_MINGW_PREFIX="$prefix" \
        -DLUMIVEX_WEBVIEW2_SDK="$sdk" --no-warn-unused-cli "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        return 1
    }
    # The host's headers must never reach a Windows compile.
    if grep -q -e '-I/usr/include[/ "]' -e '-isystem /usr/include[/ "]' "$dir/compile_commands.json"; then
        echo "windows: /usr/include is on the Windows include path ($dir)" >&2
        return 1
    fi
}

# The Windows builds of ffmpeg and ffprobe from npm (scripts/windows/ffmpeg), linked into
# C:\lumivex-test-tools of the build's Wine prefix, which wine.sh puts on the programs' PATH: the
# tests find them there as the program's own lookup does.
windows_test_tools() {
    local dir=$1 prefix tools=scripts/windows/ffmpeg/node_modules target
    ./scripts/npm-ci.sh scripts/windows/ffmpeg >&2
    prefix=$(sed -n 's/^LUMIVEX_WINEPREFIX:PATH=//p' "$dir/CMakeCache.txt")
    ./scripts/windows/wine.sh up "$prefix"
    target=$prefix/drive_c/lumivex-test-tools
    mkdir -p "$target"
    local exe
    for exe in "$tools/@ffmpeg-installer/win32-x64/ffmpeg.exe" "$tools/@ffprobe-installer/win32-x64/ffprobe.exe"; do
        [ -f "$exe" ] || {
            echo "windows: $exe is missing after npm ci" >&2
            return 1
        }
        # A hard link where the disk allows: the two are 140 MB.
        ln -f "$exe" "$target/" 2>/dev/null || cp -f "$exe" "$target/"
    done
}
