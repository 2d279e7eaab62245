# Sourced by the Windows scripts: makes sure the cross toolchain and its libraries are there,
# then configures a CMake project with them.
#   windows_configure SOURCE-DIR BUILD-DIR [cmake options...]
windows_configure() {
    local src=$1 dir=$2 prefix
    shift 2
    ./scripts/install-deps.sh --windows
    prefix=$(./scripts/windows/build-deps.sh | tail -n 1)
    mkdir -p "$dir"
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DLUMIVEX_MINGW_PREFIX="$prefix" \
        "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        return 1
    }
    # The host's headers must never reach a Windows compile.
    if grep -q -e '-I/usr/include[/ "]' -e '-isystem /usr/include[/ "]' "$dir/compile_commands.json"; then
        echo "windows: /usr/include is on the Windows include path ($dir)" >&2
        return 1
    fi
}
