#!/usr/bin/env bash
# Starts the built program on a virtual X display, as a user would, and checks its window,
# its single instance and a clean exit when the window is asked to close.
# Usage: RealProgramTest.sh <program> <SendCloseRequest tool> <folder for the screenshot>
set -uo pipefail
source "$(dirname "$0")/../support/window-checks.sh"

program=$1
closeTool=$2
shotDir=$3
title="Brenvo Footswitch Setup"

work=$(mktemp -d)
first=""
trap '[ -n "$first" ] && kill $first 2>/dev/null; kill $virtual_display_pid; rm -rf "$work"' EXIT

# The program's log goes to a throw-away home.
export HOME=$work XDG_CONFIG_HOME=$work/config

start_virtual_display "$work"
"$closeTool" --prepare || fail "could not prepare the display"

"$program" </dev/null >"$work/first.log" 2>&1 &
first=$!

window=$(wait_for_window "$title" 30) || exit 1
expect_inner_area "$window" 560 502

sleep 1
mkdir -p "$shotDir"
import -window root "$shotDir/real-program.png" || fail "could not take the screenshot"

expect_prompt_exit 5000 "$program"
expect_one_window "$title" "$window"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second"

close_and_expect_exit "$closeTool" "$window" "$first" 10
first=""
