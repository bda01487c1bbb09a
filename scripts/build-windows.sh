#!/usr/bin/env bash
# Cross-builds FootswitchSetup.exe for 64-bit Windows with Debian's MinGW-w64, into build-windows/,
# and beside it FootswitchAccessibilityCheck.exe, which tests/windows runs under Wine.
# Installs what is missing from Debian packages first, including the tools that the checks in
# tests/windows use (Wine, Xvfb, icoutils). Safe to run again: each step does only what is left.
#
# One commit gives the same FootswitchSetup.exe byte for byte, wherever and whenever it is built:
# the times inside are the commit's (SOURCE_DATE_EPOCH, see scripts/source-date-epoch.sh) and the
# libraries' own, and no path of the build machine is compiled in (cmake/mingw-w64-x86_64.cmake).
# CMAKE_BUILD_PARALLEL_LEVEL, if set, is the number of compile jobs (else one per processor).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-windows
deps=$build/deps
prefix=$deps/prefix
sysroot=/usr/x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
SOURCE_DATE_EPOCH=$("$repo/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
apt=$deps/apt
# libpng and libjpeg-turbo come as Debian's bookworm source packages (scripts/debian-sources.sh).
suite=bookworm
# shellcheck source=scripts/debian-sources.sh
. "$repo/scripts/debian-sources.sh"

log() { printf '== %s\n' "$*"; }

# Builds one static library with CMake and installs it into $prefix. Its time (libjpeg-turbo's
# build date) is that of its Debian source, its changelog's last entry, as in Debian's own builds,
# so that the libraries built once stay right for every later commit of the program.
build_library() {
    local name=$1
    shift
    local -x SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$deps/src/$name/debian/changelog" -S Timestamp)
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
    log "building FootswitchSetup.exe and FootswitchAccessibilityCheck.exe"
    cmake --build "$build" --target FootswitchSetup FootswitchAccessibilityCheck --parallel "$jobs"
}

# Beside the program, what else decides its bytes: the commit's time, the versions of Debian's
# sources of the two libraries, and those of the packages that compiled it or went into it. A
# build on a machine that differs in one of these may give other bytes.
write_build_info() {
    local name package
    {
        printf 'SOURCE_DATE_EPOCH %s\n' "$SOURCE_DATE_EPOCH"
        for name in libpng libjpeg; do
            package=$(dpkg-parsechangelog -l "$deps/src/$name/debian/changelog" -S Source)
            printf '%s %s (source)\n' "$package" \
                "$(dpkg-parsechangelog -l "$deps/src/$name/debian/changelog" -S Version)"
        done
        dpkg-query -W -f '${Package} ${Version}\n' \
            g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
            mingw-w64-x86-64-dev libz-mingw-w64-dev juce-modules-source cmake ninja-build \
            imagemagick-6.q16 python3
        printf 'SHA-256 %s\n' "$(sha256sum <"$build/FootswitchSetup.exe" | cut -d ' ' -f 1)"
    } >"$build/FootswitchSetup.buildinfo"
}

"$repo/scripts/install-packages.sh" windows
build_libpng
build_libjpeg
build_program
write_build_info
log "done: $build/FootswitchSetup.exe"
cat "$build/FootswitchSetup.buildinfo"
