#!/usr/bin/env bash
# Cross-builds FootswitchSetup.exe for 64-bit Windows with Debian's MinGW-w64, into build-windows/.
# Installs what is missing from Debian packages first, including the tools that the checks in
# tests/windows use (Wine, Xvfb, icoutils). Safe to run again: each step does only what is left.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-windows
deps=$build/deps
prefix=$deps/prefix
sysroot=/usr/x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

packages=(
    cmake ninja-build dpkg-dev python3 imagemagick
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev juce-modules-source
    wine wine64 wine64-preloader xvfb x11-utils xdotool icoutils
)

log() { printf '== %s\n' "$*"; }

install_missing_packages() {
    local missing=() package
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    log "installing ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# A deb-src entry for Debian bookworm that copies the machine's own 'deb' entry for it (its URI
# and its signing key), in the same format as that entry.
bookworm_source_entry() {
    local entry
    entry=$(awk '
        function emit() {
            if (deb && bookworm && uri != "") {
                print "Types: deb-src\nURIs: " uri "\nSuites: bookworm\nComponents: main"
                if (key != "") print "Signed-By: " key
                found = 1
                exit
            }
        }
        /^[[:space:]]*$/ { emit(); deb = bookworm = 0; uri = key = "" }
        /^Types:/     { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        /^URIs:/      { uri = $2 }
        /^Suites:/    { for (i = 2; i <= NF; i++) if ($i == "bookworm") bookworm = 1 }
        /^Signed-By:/ { key = $2 }
        END           { if (!found) emit() }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null)
    if [ -n "$entry" ]; then
        printf '%s\n' "$entry"
        return
    fi
    entry=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n -E 's/^deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+bookworm[[:space:]]).*/deb-src \1main/p' |
        head -n 1)
    [ -n "$entry" ] || { echo "no Debian bookworm entry in the apt sources" >&2; exit 1; }
    printf '%s\n' "$entry"
}

# libpng and libjpeg-turbo come as Debian's bookworm source packages, so a deb-src entry is needed.
enable_bookworm_sources() {
    local list entry
    entry=$(bookworm_source_entry)
    case "$entry" in
        Types:*) list=/etc/apt/sources.list.d/footswitch-bookworm-src.sources ;;
        *)       list=/etc/apt/sources.list.d/footswitch-bookworm-src.list ;;
    esac
    if [ "$(cat "$list" 2>/dev/null)" != "$entry" ]; then
        printf '%s\n' "$entry" | $sudo tee "$list" >/dev/null
    fi
    if ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:'; then
        log "reading the bookworm source index"
        $sudo apt-get update -q -o Dir::Etc::sourcelist="$list" -o Dir::Etc::sourceparts=- \
            -o APT::Get::List-Cleanup=0
    fi
}

# Unpacks a bookworm source package (the orig tarball with Debian's patch series, which carries
# the security fixes) into $deps/src/<name>.
fetch_source() {
    local package=$1 name=$2
    local downloads=$deps/downloads
    if [ -d "$deps/src/$name" ]; then
        return
    fi
    mkdir -p "$downloads" "$deps/src"
    if ! ls "$downloads/${package}"_*.dsc >/dev/null 2>&1; then
        log "fetching $package"
        (cd "$downloads" && apt-get source --download-only -o APT::Sandbox::User=root "$package/bookworm")
    fi
    rm -rf "$deps/src/$name.tmp"
    dpkg-source --no-check -x "$(ls "$downloads/${package}"_*.dsc | head -n 1)" "$deps/src/$name.tmp"
    mv "$deps/src/$name.tmp" "$deps/src/$name"
}

# Builds one static library with CMake and installs it into $prefix.
build_library() {
    local name=$1
    shift
    log "building $name for Windows"
    cmake -S "$deps/src/$name" -B "$deps/build-$name" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        "$@"
    cmake --build "$deps/build-$name" --parallel "$jobs"
    cmake --install "$deps/build-$name"
}

build_libpng() {
    if [ -f "$prefix/lib/libpng16.a" ]; then
        return
    fi
    fetch_source libpng1.6 libpng
    build_library libpng \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
        -DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a"
}

build_libjpeg() {
    if [ -f "$prefix/include/jpegint.h" ]; then
        return
    fi
    fetch_source libjpeg-turbo libjpeg
    # Without SIMD no assembler (nasm) is needed; the program decodes no JPEG of its own.
    build_library libjpeg \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # JUCE includes jpeglib.h inside a namespace of its own and uses that namespace's 'boolean'.
    # The Windows jconfig.h skips its typedef once <windows.h> has defined a global one, which
    # leaves JUCE's namespace without it; both are unsigned char, so the typedef is made
    # unconditional.
    sed -i -e '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#/d}' "$prefix/include/jconfig.h"
    # JUCE defines JPEG_INTERNALS before it includes jpeglib.h, which then wants jpegint.h.
    install -m 644 "$deps/src/libjpeg/jpegint.h" "$prefix/include/jpegint.h"
}

build_program() {
    if [ ! -f "$build/build.ninja" ]; then
        log "configuring the program"
        "$repo/scripts/configure.sh" "$build" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release \
            -DFOOTSWITCH_BUILD_TESTS=OFF \
            -DFOOTSWITCH_BUILD_BENCHMARKS=OFF \
            -DJUCE_DIR="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$')")" \
            -DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a" \
            -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
            -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
    fi
    log "building FootswitchSetup.exe"
    cmake --build "$build" --target FootswitchSetup --parallel "$jobs"
}

install_missing_packages
enable_bookworm_sources
build_libpng
build_libjpeg
build_program
log "done: $build/FootswitchSetup.exe"
