#!/usr/bin/env bash
# Starts FootswitchSetup.exe under Wine on a virtual X display, as a Windows user would, and
# checks its window (title and a 560 x 502 inner area), what it shows (the notice, then, with the
# button pressed by Return, the status view, which keeps being redrawn), its single instance (a
# second copy ends at once with 0 and opens no window) and a clean exit with 0 when the window
# is asked to close. The window is judged from its pixels, as the end-to-end runs judge it.
# Usage: run_under_wine.sh <FootswitchSetup.exe> <SendCloseRequest tool> <WindowPixels tool>
#                          <folder for the screenshots>
# An empty program path skips the check.
set -uo pipefail

exe=$1
closeTool=$2
pixelTool=$3
shotDir=$4
title="Brenvo Footswitch Setup"

# LED A's centre, and what is there while the notice is up: the background.
ledX=137
ledY=134
background=17181B

if [ -z "$exe" ]; then
    echo "SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to run"
    exit 77
fi

source "$(dirname "$0")/../support/window-checks.sh"
source "$(dirname "$0")/wine-run.sh"

first=""
cleanup() {
    [ -n "$first" ] && kill "$first" 2>/dev/null
    stop_wine
}
trap cleanup EXIT

start_wine "$exe"

"$wine" "$exe" </dev/null >"$work/first.log" 2>&1 &
first=$!

window=$(wait_for_window "$title" 90) || exit 1
expect_inner_area "$window" 560 502

led() {
    "$pixelTool" "$window" "$ledX" "$ledY"
}

screenshot() {
    import -window root "$shotDir/$1.png" || fail "could not take the screenshot $1"
    echo "screenshot: $shotDir/$1.png"
}

mkdir -p "$shotDir"
"$pixelTool" --until "$background" --timeout 60 "$window" "$ledX" "$ledY" >/dev/null ||
    fail "the notice is not up: LED A's place is $(led)"
echo "the notice is up"
screenshot wine-notice

# Return presses the focused button; the status view replaces the notice. Where no vertical
# blank comes, as under Wine, it shows only if the program draws its changes itself.
xdotool windowfocus "$window"
xdotool key Return
"$pixelTool" --until-not "$background" --timeout 30 "$window" "$ledX" "$ledY" >/dev/null ||
    fail "Return did not bring up the status view: the window still shows the notice"
breath=$(led)
"$pixelTool" --until-not "$breath" --timeout 10 "$window" "$ledX" "$ledY" >/dev/null ||
    fail "LED A stays $breath: the window is not redrawn"
echo "Return pressed the button; the status view is up and redrawn as LED A breathes"
screenshot wine-program

expect_prompt_exit 10000 "$wine" "$exe"
expect_one_window "$title" "$window"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second"

close_and_expect_exit "$closeTool" "$window" "$first" 30
first=""
