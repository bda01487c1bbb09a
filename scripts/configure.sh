#!/usr/bin/env bash
# Configures a build folder of this project with Ninja and the given CMake options, warnings in
# the project's own code counting as errors. Does nothing if the folder is configured so already.
#
# Usage: configure.sh [build folder [cmake option...]]     (default: build/, a release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -eq 0 ]; then
    set -- "$root/build" -DCMAKE_BUILD_TYPE=Release
fi
build=$1
shift

# A folder whose last configure failed has a cache but no build.ninja: it is configured again.
if ! grep -qx 'FOOTSWITCH_WARNINGS_AS_ERRORS:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null \
    || [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DFOOTSWITCH_WARNINGS_AS_ERRORS=ON "$@"
fi
