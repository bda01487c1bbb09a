#!/usr/bin/env bash
# Runs FootswitchAccessibilityCheck.exe under Wine on a virtual X display: it opens the program's
# window and reads it through the UI Automation provider that JUCE builds, as Narrator or NVDA are
# given it (see tests/windows/AccessibilityCheck.cpp). Passes if the check ends with 0.
# Usage: run_accessibility_check.sh <FootswitchAccessibilityCheck.exe>
# An empty path skips the check.
set -uo pipefail

check=$1

if [ -z "$check" ]; then
    echo "SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to check"
    exit 77
fi

source "$(dirname "$0")/../support/window-checks.sh"
source "$(dirname "$0")/wine-run.sh"
trap stop_wine EXIT

# Without Wine's sound drivers WinMM lists no MIDI port, so the engine that the button starts
# finds no device of this machine's to talk to. The setup log that the engine writes goes into
# the throw-away home.
start_wine "$check" "winealsa.drv,winepulse.drv,wineoss.drv"

timeout 120 "$wine" "$check" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "the accessibility check ended with $status"
