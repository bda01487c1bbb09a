#!/usr/bin/env bash
# Starts the built program on a virtual X display, as a user would, and checks its window,
# its single instance and a clean exit when the window is asked to close.
# Usage: RealProgramTest.sh <program> <SendCloseRequest tool> <folder for the screenshot>
set -uo pipefail

program=$1
closeTool=$2
shotDir=$3
title="Brenvo Footswitch Setup"

work=$(mktemp -d)
trap 'kill $first $xvfb 2>/dev/null; rm -rf "$work"' EXIT
first=""

fail() { echo "FAIL: $*"; exit 1; }

# The program's log and settings go to a throw-away home.
export HOME=$work XDG_CONFIG_HOME=$work/config

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
"$closeTool" --prepare || fail "could not prepare the display"

"$program" >"$work/first.log" 2>&1 &
first=$!

window=$(timeout 30 xdotool search --sync --name "^${title}\$" | head -n 1)
[ -n "$window" ] || fail "no window titled '$title' appeared"

geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/Height:/ { print $2 }' <<<"$geometry")
[ "$width" = 560 ] && [ "$height" = 502 ] || fail "inner area is ${width} x ${height}, expected 560 x 502"
echo "window $window: ${width} x ${height}"

sleep 1
mkdir -p "$shotDir"
import -window root "$shotDir/real-program.png" 2>/dev/null || true

start=$(date +%s%N)
timeout 15 "$program" >"$work/second.log" 2>&1
secondStatus=$?
elapsedMs=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$secondStatus" = 0 ] || fail "the second copy exited with $secondStatus"
[ "$elapsedMs" -lt 5000 ] || fail "the second copy took ${elapsedMs} ms to exit"
echo "second copy exited with 0 after ${elapsedMs} ms"

count=$(xdotool search --name "^${title}\$" | wc -l)
[ "$count" = 1 ] || fail "$count windows titled '$title', expected 1"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second"

"$closeTool" "$window" || fail "could not send the close request"

for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "the program did not exit within 10 s of the close request"
wait "$first"
firstStatus=$?
first=""
[ "$firstStatus" = 0 ] || fail "the program exited with $firstStatus"
echo "closed: exit status 0"
