#!/usr/bin/env bash
# Configures the one build folder that the program and the tests share.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
