#!/usr/bin/env bash
# Runs FootswitchAccessibilityCheck.exe under Wine on a virtual X display: it opens the program's
# window and reads it through the UI Automation provider that JUCE builds, as Narrator or NVDA are
# given it (see tests/windows/AccessibilityCheck.cpp). Passes if the check ends with 0.
# Usage: run_accessibility_check.sh <FootswitchAccessibilityCheck.exe>
# An empty path skips the check.
set -uo pipefail

check=$1
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

if [ -z "$check" ]; then
    echo "SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to check"
    exit 77
fi

source "$(dirname "$0")/../support/window-checks.sh"

[ -f "$check" ] || fail "$check not found (scripts/build-windows.sh builds it)"
[ -x "$wine" ] || fail "$wine not found (scripts/build-windows.sh installs it)"

work=$(mktemp -d)

# A throw-away Wine prefix and home, as in run_under_wine.sh, set before the clean-up below ends
# this prefix's Wine server (and no other); the setup log that the engine writes goes there too.
# Without Wine's sound drivers WinMM lists no MIDI port, so the engine that the button starts
# finds no device of this machine's to talk to.
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winealsa.drv,winepulse.drv,wineoss.drv=d"
mkdir -p "$HOME"

virtual_display_pid=""
cleanup() {
    "$wineserver" -k 2>/dev/null
    [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_virtual_display "$work"

timeout 180 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "could not set up the Wine prefix: $(tail -n 5 "$work/wineboot.log")"

timeout 120 "$wine" "$check" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "the accessibility check ended with $status"
