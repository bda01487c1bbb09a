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
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

if [ -z "$exe" ]; then
    echo "SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to run"
    exit 77
fi

source "$(dirname "$0")/../support/window-checks.sh"

[ -f "$exe" ] || fail "$exe not found (scripts/build-windows.sh builds it)"
[ -x "$wine" ] || fail "$wine not found (scripts/build-windows.sh installs it)"

work=$(mktemp -d)
virtual_display_pid=""
first=""
cleanup() {
    [ -n "$first" ] && kill "$first" 2>/dev/null
    # Only this run's own prefix: a person's own Wine is never stopped.
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null
    [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A throw-away Wine prefix and home. Wine stays quiet, offers no Mono or Gecko download (nothing
# waits for an answer or the network) and adds no desktop menu entries.
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
mkdir -p "$HOME"

start_virtual_display "$work"

timeout 180 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "could not set up the Wine prefix: $(tail -n 5 "$work/wineboot.log")"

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
