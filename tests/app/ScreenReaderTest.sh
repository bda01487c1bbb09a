#!/usr/bin/env bash
# Starts the built program on a virtual X display beside a private accessibility bus, as on a
# desktop where a screen reader runs, and reads its window there as the screen reader does
# (ScreenReaderView.py): once pressing the button through its action, once with Return. Each
# time the program then ends cleanly when its window is asked to close, while on the bus.
# Usage: ScreenReaderTest.sh <program> <SendCloseRequest tool>
set -uo pipefail

# A session bus of its own, which the accessibility bus and everything on it go with.
if [ -z "${SCREEN_READER_TEST_SESSION:-}" ]; then
    SCREEN_READER_TEST_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

source "$(dirname "$0")/../support/window-checks.sh"
source "$(dirname "$0")/../support/accessibility-bus.sh"

program=$1
closeTool=$2
# Debian's Python, which has Debian's AT-SPI bindings.
view=$(dirname "$0")/ScreenReaderView.py
title="Brenvo Footswitch Setup"

work=$(mktemp -d)
program_pid=""
trap 'kill $program_pid $accessibilityServices 2>/dev/null; kill $virtual_display_pid; rm -rf "$work"' EXIT

export HOME=$work XDG_CONFIG_HOME=$work/config
unset XDG_RUNTIME_DIR AT_SPI_BUS_ADDRESS NO_AT_BRIDGE

start_virtual_display "$work"
"$closeTool" --prepare || fail "could not prepare the display"

start_accessibility_services "$work"

for press in action return; do
    "$program" </dev/null >"$work/program-$press.log" 2>&1 &
    program_pid=$!

    window=$(wait_for_window "$title" 30) || exit 1
    timeout 60 /usr/bin/python3 "$view" "$press" "$window" || { cat "$work/program-$press.log" >&2; exit 1; }

    close_and_expect_exit "$closeTool" "$window" "$program_pid" 10
    program_pid=""
done
echo "PASS: read twice, pressed through the action and with Return"
