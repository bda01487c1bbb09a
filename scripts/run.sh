#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
cmake --build "$root/build" --target FootswitchSetup

program="$root/build/FootswitchSetup_artefacts/Release/FootswitchSetup"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo
    echo "The program is built, but there is no display to show its window on."
    echo "To run it on a virtual display (Xvfb), type:"
    echo
    echo "    xvfb-run -a -s '-screen 0 1024x768x24' \"$program\""
    echo
    exit 1
fi

exec "$program"
