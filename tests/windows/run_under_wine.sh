#!/usr/bin/env bash
# Starts FootswitchSetup.exe under Wine on a virtual X display, as a Windows user would, and
# checks its window (title and a 560 x 502 inner area), its single instance (a second copy ends
# at once with 0 and opens no window) and a clean exit with 0 when the window is asked to close.
# Usage: run_under_wine.sh <FootswitchSetup.exe> <SendCloseRequest tool> <folder for the screenshot>
# An empty program path skips the check.
set -uo pipefail

exe=$1
closeTool=$2
shotDir=$3
title="Brenvo Footswitch Setup"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

if [ -z "$exe" ]; then
    echo "SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to run"
    exit 77
fi

fail() { echo "FAIL: $*"; exit 1; }

[ -f "$exe" ] || fail "$exe not found (scripts/build-windows.sh builds it)"
[ -x "$wine" ] || fail "$wine not found (scripts/build-windows.sh installs it)"

work=$(mktemp -d)
xvfb=""
first=""
cleanup() {
    [ -n "$first" ] && kill "$first" 2>/dev/null
    "$wineserver" -k 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A throw-away Wine prefix and home. Wine stays quiet, offers no Mono or Gecko download (nothing
# waits for an answer or the network) and adds no desktop menu entries.
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
mkdir -p "$HOME"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

timeout 180 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "could not set up the Wine prefix: $(tail -n 5 "$work/wineboot.log")"

"$wine" "$exe" </dev/null >"$work/first.log" 2>&1 &
first=$!

# JUCE builds the window once more when it switches to the native title bar, so only a mapped
# window counts.
window=$(timeout 90 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1)
[ -n "$window" ] || fail "no window titled '$title' appeared"

# Wine leaves the frame and title bar to the window manager: its X window is the inner area.
for _ in $(seq 50); do
    geometry=$(xwininfo -id "$window")
    width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
    height=$(awk '/Height:/ { print $2 }' <<<"$geometry")
    [ "$width" = 560 ] && [ "$height" = 502 ] && break
    sleep 0.2
done
[ "$width" = 560 ] && [ "$height" = 502 ] || fail "inner area is ${width} x ${height}, expected 560 x 502"
echo "window $window: inner area ${width} x ${height}"

sleep 2
mkdir -p "$shotDir"
import -window root "$shotDir/wine-program.png" || fail "could not take the screenshot"
echo "screenshot: $shotDir/wine-program.png"

start=$(date +%s%N)
timeout 60 "$wine" "$exe" </dev/null >"$work/second.log" 2>&1
secondStatus=$?
elapsedMs=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$secondStatus" = 0 ] || fail "the second copy exited with $secondStatus"
[ "$elapsedMs" -lt 10000 ] || fail "the second copy took ${elapsedMs} ms to exit"
echo "second copy exited with 0 after ${elapsedMs} ms"

windows=$(xdotool search --onlyvisible --name "^${title}\$")
[ "$windows" = "$window" ] || fail "windows titled '$title' after the second copy: $(echo $windows)"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second"

"$closeTool" "$window" || fail "could not send the close request"
for _ in $(seq 300); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "the program did not exit within 30 s of the close request"
wait "$first"
firstStatus=$?
first=""
[ "$firstStatus" = 0 ] || fail "the program exited with $firstStatus"
echo "PASS: closed on request, exit status 0"
