#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build from Debian's own source packages (Debian's
# patches applied) into a static-only prefix and prints that prefix. The prefix lives outside
# the checkout, keyed by the source versions, the compiler and this script, so a machine builds
# it once; later runs only look it up.
#   scripts/windows/build-deps.sh        environment: LUMIVEX_MINGW_CACHE, LUMIVEX_DEPS_JOBS
# The answers of each package's CMake checks for this toolchain are given beforehand
# (cmake/mingw-w64-checks-<package>.cmake): a configure step then compiles almost nothing and runs
# nothing under Wine. A check that a new source version adds still runs.
#   LUMIVEX_MINGW_CHECKS=record scripts/windows/build-deps.sh    runs every check and writes the
#                                                               answers into those files
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake
cache=${LUMIVEX_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumivex-mingw}
jobs=${LUMIVEX_DEPS_JOBS:-$(nproc 2>/dev/null || echo 2)}
checks=${LUMIVEX_MINGW_CHECKS:-use}

packages=(pcre2 xz-utils libarchive curl googletest nlohmann-json3 fmtlib cpp-httplib brotli)

mkdir -p "$cache"
aptdir=$cache/apt
sources=$cache/sources
mkdir -p "$aptdir/parts" "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$sources"
# A private apt set-up that only knows source packages: the machine's own lists stay untouched.
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$aptdir/parts"
    -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache"
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
    -o APT::Sandbox::User=root -o Acquire::Retries=3)

log() { echo "build-deps: $*" >&2; }

# deb-src entries for the Debian archives the machine already uses.
write_source_entries() {
    local out=$aptdir/parts/debian-src.sources list=$aptdir/parts/debian-src.list
    : >"$out"
    : >"$list"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)URIs:[^\n]*debian/ && /(^|\n)Types:[^\n]*deb/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$f" >>"$out"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E '^deb[[:space:]].*debian' "$f" | sed -e 's/^deb[[:space:]]/deb-src /' >>"$list" || true
    done
    if [ ! -s "$out" ] && [ ! -s "$list" ]; then
        . /etc/os-release
        echo "deb-src http://deb.debian.org/debian $VERSION_CODENAME main" >"$list"
    fi
}

refreshed=0
refresh_index() {
    [ $refreshed = 0 ] || return 0
    refreshed=1
    write_source_entries
    log "updating the source package index"
    apt-get "${apt_opts[@]}" -qq update >"$aptdir/update.log" 2>&1 || {
        cat "$aptdir/update.log" >&2
        return 1
    }
}

# Versions of a source package in the index, newest first.
candidate_versions() {
    local pkg=$1 v sorted=() i
    while read -r v; do
        i=${#sorted[@]}
        sorted+=("$v")
        while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[i - 1]}" lt "$v"; do
            sorted[i]=${sorted[i - 1]}
            sorted[i - 1]=$v
            i=$((i - 1))
        done
    done < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -u)
    printf '%s\n' "${sorted[@]}"
}

dsc_of() { echo "$sources/${1}_${2#*:}.dsc"; }

# The newest version of each package already downloaded; fails when one has none.
declare -A chosen
resolve_local() {
    local pkg v
    chosen=()
    for pkg in "${packages[@]}"; do
        for v in $(candidate_versions "$pkg"); do
            if [ -f "$(dsc_of "$pkg" "$v").ok" ]; then
                chosen[$pkg]=$v
                break
            fi
        done
        [ -n "${chosen[$pkg]:-}" ] || return 1
    done
}

# Downloads the newest version of each package the archive really serves (a mirror may list a
# version it does not hold yet).
download_all() {
    local pkg v
    chosen=()
    for pkg in "${packages[@]}"; do
        for v in $(candidate_versions "$pkg"); do
            if [ -f "$(dsc_of "$pkg" "$v").ok" ] ||
                (cd "$sources" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg=$v" \
                    >>"$sources/download.log" 2>&1); then
                touch "$(dsc_of "$pkg" "$v").ok"
                chosen[$pkg]=$v
                break
            fi
            log "$pkg $v could not be downloaded, trying an older version"
        done
        [ -n "${chosen[$pkg]:-}" ] || {
            log "no version of $pkg could be downloaded (see $sources/download.log)"
            return 1
        }
    done
}

compute_key() {
    local pkg
    {
        for pkg in "${packages[@]}"; do echo "$pkg=${chosen[$pkg]}"; done
        dpkg-query -W -f '${Package}=${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
            libz-mingw-w64-dev 2>/dev/null || true
        cat "$here/build-deps.sh" "$root"/cmake/mingw-w64*.cmake
    } | sha256sum | cut -c1-16
}

# --- the builds, one function per package -------------------------------------------------------

# The source folder is named after its package.
cmake_cross() {
    local src=$1 build=$2 answers seed=()
    shift 2
    answers=$root/cmake/mingw-w64-checks-$(basename "$src").cmake
    [ "$checks" = record ] || [ ! -f "$answers" ] || seed=(-C "$answers")
    # The answers name the prefix, so it is set before they are read.
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLUMIVEX_MINGW_PREFIX="$prefix" -DLUMIVEX_WINEPREFIX="$work/wine" "${seed[@]}" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
    [ "$checks" != record ] || record_checks "$build/CMakeCache.txt" "$(basename "$src")" "$answers"
}

# A configure step's check results, as set() lines into a file (none when there are none): the
# cache entries that CMake's check modules and the packages' own checks store, each one's help
# text says which.
record_checks() {
    local name value lines
    lines=$(awk -v kinds='^//(Have |Test |Result of |CHECK_TYPE_SIZE|Curl test|Macro )' '
        /^\/\// { help = $0; next }
        /^[^#]*:INTERNAL=/ && help ~ kinds {
            i = index($0, ":INTERNAL="); print substr($0, 1, i - 1), substr($0, i + 10) }' "$1" |
        LC_ALL=C sort | while read -r name value; do
            value=${value//\\/\\\\}
            value=${value//\"/\\\"}
            value=${value//\$/\\\$}
            value=${value//$prefix/\$\{LUMIVEX_MINGW_PREFIX\}}
            printf 'set(%s "%s" CACHE INTERNAL "")\n' "$name" "$value"
        done)
    rm -f "$3"
    [ -n "$lines" ] || return 0
    {
        echo "# What the CMake checks of $2 answer for the MinGW-w64 build (x86_64-w64-mingw32);"
        echo "# LUMIVEX_MINGW_CHECKS=record scripts/windows/build-deps.sh writes this file."
        echo "$lines"
    } >"$3"
}

build_pcre2() {
    cmake_cross "$1" "$1/_build" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
        -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
        -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF \
        -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
    cmake --build "$1/_build" -j "$jobs"
    cmake --install "$1/_build"
    sed -i -e 's|^Cflags: .*|& -DPCRE2_STATIC|' "$prefix/lib/pkgconfig/libpcre2-8.pc"
}

build_xz_utils() {
    # Only liblzma: the command line tools are not needed.
    cmake_cross "$1" "$1/_build"
    cmake --build "$1/_build" -j "$jobs" --target liblzma
    cmake --install "$1/_build" --component liblzma_Development
}

build_libarchive() {
    cmake_cross "$1" "$1/_build" -DENABLE_WERROR=OFF -DENABLE_TEST=OFF -DENABLE_TAR=OFF \
        -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF \
        -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
        -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
        -DENABLE_LZMA=ON -DENABLE_ZLIB=ON -DENABLE_CNG=ON -DCMAKE_C_FLAGS=-DLZMA_API_STATIC
    # Its configure step runs test programs under Wine.
    "$here/wine.sh" down "$work/wine"
    # The project always builds a DLL beside the static library; only the static one is wanted.
    cmake --build "$1/_build" -j "$jobs" --target archive_static
    install -d "$prefix/include" "$prefix/lib/pkgconfig"
    install -m 644 "$1/libarchive/archive.h" "$1/libarchive/archive_entry.h" "$prefix/include/"
    install -m 644 "$1/_build/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
    # Its own link line spells the system library "Bcrypt", which only a case-blind disk finds.
    sed -e '/^Libs/s/-lBcrypt/-lbcrypt/' "$1/_build/build/pkgconfig/libarchive.pc" \
        >"$prefix/lib/pkgconfig/libarchive.pc"
}

build_curl() {
    # HTTP and HTTPS only, TLS from Schannel; no CA path of this machine baked in.
    cmake_cross "$1" "$1/_build" -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON \
        -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=ON \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
        -DENABLE_UNICODE=ON
    cmake --build "$1/_build" -j "$jobs"
    cmake --install "$1/_build"
    # A static libcurl must be declared so to its users, or curl.h asks for DLL imports. Its
    # link line lists the compiler's own start-up libraries and zlib by file; keep only its own.
    sed -i -e 's|^Cflags: .*|& -DCURL_STATICLIB|' \
        -e '/^Libs/{s# -l\(mingw32\|gcc\|moldname\|mingwex\|kernel32\|pthread\|shell32\|user32\)\>##g;s#[^ ]*/libz\.a#-lz#g}' \
        "$prefix/lib/pkgconfig/libcurl.pc"
}

build_brotli() {
    # The libraries alone, static: its project builds DLLs beside them and names the static ones
    # "-static", which the pkg-config files do not know.
    cmake_cross "$1" "$1/_build" -DBROTLI_DISABLE_TESTS=ON
    cmake --build "$1/_build" -j "$jobs" --target brotlicommon-static brotlidec-static brotlienc-static
    install -d "$prefix/include/brotli" "$prefix/lib/pkgconfig"
    install -m 644 "$1"/c/include/brotli/*.h "$prefix/include/brotli/"
    local lib
    for lib in common dec enc; do
        install -m 644 "$1/_build/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
        install -m 644 "$1/_build/libbrotli$lib.pc" "$prefix/lib/pkgconfig/"
    done
}

build_googletest() {
    # Win32 threads in the library and in its users alike: the mutex types must agree.
    cmake_cross "$1" "$1/_build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
    cmake --build "$1/_build" -j "$jobs"
    cmake --install "$1/_build"
}

build_nlohmann_json3() {
    cmake_cross "$1" "$1/_build" -DJSON_BuildTests=OFF -DJSON_Install=ON
    cmake --install "$1/_build"
}

build_fmtlib() {
    local version
    version=$(sed -n 's/^#define FMT_VERSION \([0-9]*\)/\1/p' "$1/include/fmt/core.h")
    version=$((version / 10000)).$((version / 100 % 100)).$((version % 100))
    install -d "$prefix/include/fmt" "$prefix/lib/cmake/fmt"
    install -m 644 "$1"/include/fmt/*.h "$prefix/include/fmt/"
    cat >"$prefix/lib/cmake/fmt/fmt-config.cmake" <<'EOF'
# fmt as headers only (FMT_HEADER_ONLY): no library to build or link.
get_filename_component(_fmt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET fmt::fmt)
    add_library(fmt::fmt INTERFACE IMPORTED)
    set_target_properties(fmt::fmt PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_fmt_prefix}/include"
        INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
    add_library(fmt::fmt-header-only ALIAS fmt::fmt)
endif()
EOF
    cat >"$prefix/lib/cmake/fmt/fmt-config-version.cmake" <<EOF
set(PACKAGE_VERSION $version)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
        set(PACKAGE_VERSION_EXACT TRUE)
    endif()
endif()
EOF
}

build_cpp_httplib() {
    # The whole single header: Debian's own package installs only its declarations.
    local version
    version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$1/httplib.h")
    install -d "$prefix/include" "$prefix/lib/pkgconfig"
    install -m 644 "$1/httplib.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: $version
Cflags: -I\${includedir}
Libs: -lws2_32
EOF
}

# One package: unpack with Debian's patches, then build and install it. The build steps run in a
# shell of their own: errexit would be ignored in a subshell whose status is tested.
build_one() {
    local pkg=$1 v=${chosen[$1]} start=$SECONDS
    local dir=$work/$pkg logf=$work/$pkg.log
    log "$pkg $v"
    if ! dpkg-source -x "$(dsc_of "$pkg" "$v")" "$dir" >"$logf" 2>&1 ||
        ! (cd "$dir" && bash -euo pipefail -c "build_${pkg//-/_} \"\$1\"" _ "$dir") >>"$logf" 2>&1; then
        tail -40 "$logf" >&2
        log "$pkg failed; the whole log is $logf"
        return 1
    fi
    echo "$pkg=$v $((SECONDS - start))s" >"$work/$pkg.done"
}

build_chain() {
    local pkg
    for pkg in "$@"; do build_one "$pkg" || return 1; done
}

build_all() {
    local fns=() p
    for p in "${packages[@]}"; do fns+=("build_${p//-/_}"); done
    export here root toolchain prefix work jobs checks
    export -f log cmake_cross record_checks "${fns[@]}"
    rm -rf "$prefix" "$work"
    mkdir -p "$prefix" "$work"
    local start=$SECONDS pids=() pid pkg failed=0
    # Configure steps run one check at a time, so independent packages build side by side;
    # libarchive needs liblzma.
    build_chain xz-utils libarchive &
    pids+=($!)
    build_chain curl brotli &
    pids+=($!)
    build_chain pcre2 googletest nlohmann-json3 fmtlib cpp-httplib &
    pids+=($!)
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    [ $failed = 0 ] || return 1
    # Static only: nothing may link a DLL of these by accident.
    rm -rf "$prefix/bin" "$prefix/man" "$prefix/share/man" "$prefix/share/doc"
    find "$prefix/lib" -name '*.dll.a' -delete
    for pkg in "${packages[@]}"; do cat "$work/$pkg.done"; done >"$prefix/versions.txt"
    mkdir -p "$prefix/logs"
    cp "$work"/*.log "$prefix/logs/"
    rm -rf "$work"
    log "built in $((SECONDS - start))s: $prefix"
}

# --- main ---------------------------------------------------------------------------------------

[ -n "$(ls "$aptdir/lists" | grep -i sources 2>/dev/null)" ] || refresh_index

if resolve_local; then
    key=$(compute_key)
    if [ -f "$cache/prefix-$key/.complete" ]; then
        echo "$cache/prefix-$key"
        exit 0
    fi
fi

exec 9>"$cache/lock"
flock 9
# A build is the rare path: take the archive's current versions first.
refresh_index
download_all
key=$(compute_key)
prefix=$cache/prefix-$key
work=$cache/work-$key
if [ ! -f "$prefix/.complete" ]; then
    build_all
    touch "$prefix/.complete"
fi
echo "$prefix"
