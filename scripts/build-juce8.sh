#!/usr/bin/env bash
# Builds the Linux program, its tests and the benchmarks against JUCE 8, into build-juce8/, beside
# the usual build on Debian bookworm's JUCE 7. JUCE 8 comes from Debian trixie's source package,
# read with an apt configuration of its own in build-juce8/deps/apt (scripts/debian-sources.sh),
# so the machine's apt sources, index and cache stay as they are and no root is needed for it.
# JUCE's own CMake installs its CMake API, its modules and juceaide into build-juce8/deps/prefix.
# Installs what is missing from Debian packages first. Safe to run again: each step does only
# what is left. CMAKE_BUILD_PARALLEL_LEVEL, if set, is the number of compile jobs (else one per
# processor).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-juce8
deps=$build/deps
prefix=$deps/prefix
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Also for the build of juceaide that configuring JUCE runs.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
apt=$deps/apt
suite=trixie
# shellcheck source=scripts/debian-sources.sh
. "$repo/scripts/debian-sources.sh"

log() { printf '== %s\n' "$*"; }

# JUCE 8 with Debian's patches, configured as Debian configures it but without the extras
# (Projucer and the other tools) and examples. Configuring JUCE builds juceaide. Installing also
# needs the two plug-in manifest helpers, which JUCEConfig.cmake refers to; nothing else of JUCE
# is compiled here: the project compiles the modules it uses itself.
build_juce() {
    local config
    if [ -f "$prefix/.installed" ]; then
        return
    fi
    fetch_source juce juce
    log "building JUCE 8"
    cmake -S "$deps/src/juce" -B "$deps/build-juce" -G Ninja -Wno-dev \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DJUCE_BUILD_EXTRAS=OFF \
        -DJUCE_BUILD_EXAMPLES=OFF \
        -DJUCE_TOOL_INSTALL_DIR=bin
    cmake --build "$deps/build-juce" --target juce_lv2_helper juce_vst3_helper --parallel "$jobs"
    cmake --install "$deps/build-juce"
    # Debian's JUCEConfig.cmake takes the modules from where Debian's package puts them,
    # /usr/share/juce/modules, which on bookworm holds JUCE 7's; here they are the prefix's own.
    config=$(ls "$prefix"/lib/cmake/JUCE-*/JUCEConfig.cmake)
    sed -i -e "s|\"/usr/share/juce/modules|\"$(ls -d "$prefix"/include/JUCE-*/modules)|" "$config"
    if grep -q /usr/share/juce "$config"; then
        echo "$config still refers to /usr/share/juce" >&2
        exit 1
    fi
    touch "$prefix/.installed"
}

# The Windows program stays on JUCE 7 (see the README) and is checked in the usual build, so
# its checks are left out here.
build_program() {
    "$repo/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
        -DFOOTSWITCH_WINDOWS_EXE=
    log "building the program, the tests and the benchmarks against JUCE 8"
    cmake --build "$build" --parallel "$jobs"
}

"$repo/scripts/install-packages.sh" build juce8
build_juce
build_program
log "done: $build"
