#!/usr/bin/env bash
# Installs what is missing, builds the program and every test, and runs them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
cmake --build "$root/build"

# The Windows program, which tests/windows checks (headers, resources, a run under Wine).
"$root/scripts/build-windows.sh"

cd "$root/build"
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))"
