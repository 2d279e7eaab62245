#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# packages already present are left alone, and apt is not touched at all when
# nothing is missing.
#   scripts/install-deps.sh             the Linux build
#   scripts/install-deps.sh --windows   the Windows cross-build and Wine (its libraries are
#                                       built from source by scripts/windows/build-deps.sh)
set -euo pipefail

if [ "${1:-}" = "--windows" ]; then
    packages=(
        cmake pkg-config ninja-build dpkg-dev xz-utils python3
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine
        # the page (scripts/build-ui.sh) and the tests' ffmpeg.exe come from npm
        nodejs npm
        # their copyright files go into the Windows package (scripts/windows/package.sh)
        libcurl4 libarchive13 libpcre2-8-0 liblzma5 libbrotli1 libfmt9 nlohmann-json3-dev
    )
else
    packages=(
        build-essential cmake pkg-config git
        nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev libpcre2-dev
        libarchive-dev libssl-dev uuid-dev libbrotli-dev
        libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
        ffmpeg
        fuse3 python3-fusepy
        chromium nodejs npm fonts-noto-cjk
        libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri xvfb xauth libglib2.0-bin
    )
fi

# A package that counts as present when its command is, whichever package brought that command
# (a Node.js build that bundles npm conflicts with Debian's npm package).
declare -A provided_by_command=([nodejs]=node [npm]=npm)

missing=()
for p in "${packages[@]}"; do
    if [ -n "${provided_by_command[$p]:-}" ] && command -v "${provided_by_command[$p]}" >/dev/null 2>&1; then
        continue
    fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
