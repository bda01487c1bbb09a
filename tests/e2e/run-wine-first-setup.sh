#!/usr/bin/env bash
# The first setup with the Windows program under Wine, whose MIDI driver (winealsa) reaches the
# same sequencer: a factory-fresh footswitch is programmed and verified; with the program started
# again, it is already set up and nothing is written. Runs inside the guest.
# Usage: run-wine-first-setup.sh <build folder> <results folder> <reference folder> <FootswitchSetup.exe>
#                                [bytes a millisecond the footswitch sends, 0 for all at once; default 48]
#
# Two things of Wine 8 shape this run:
# - winealsa lists the sequencer's ports once, when a process first asks, and never again: the
#   footswitch is plugged in before the program starts, and "plugged in again" is a new start.
# - JUCE draws a window's changes on the display's vertical blank, which it waits for with
#   DXGI's WaitForVBlank; Wine 8 answers that with "not implemented", so the window keeps its
#   first frame. The screen is not checked here: the log and the footswitch's record are.
# The footswitch sends at a USB-MIDI device's pace (about 48 bytes a millisecond) unless told
# otherwise: with a 1173-byte reply arriving all at once, JUCE's Windows MIDI input hands its
# 256-byte buffers back to the driver before it has read them, and loses the reply.
set -euo pipefail
build=$1
results=$2
reference=$3
exe=$4
pace=${5:-48}
source "$(dirname "$0")/guest-lib.sh"

wine=/usr/lib/wine/wine64
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
programCommand=("$wine" "$exe")
logFile=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Brenvo/FootswitchSetup.log

footswitchPace=()
[ "$pace" = 0 ] || footswitchPace=(--bytes-per-ms "$pace")

# Starts the program with the footswitch plugged in and clicks the notice away.
start_with_footswitch() {
    plug_in "$1" "${footswitchPace[@]}"
    start_program
    click_button
}

stop_program() {
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
    "${wine%/wine64}/wineserver64" -w
}

start_display
timeout 900 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "could not set up the Wine prefix: $(tail -n 5 "$work/wineboot.log")"
ok "Wine prefix ready after $(elapsed) ms"

#------------------------------------------------------------------------------
start_with_footswitch first
wait_for_log_lines 2 120 || fail "no outcome within 120 s"
screenshot wine-window

expected="Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "found on '$portName', programmed and verified"

check_programmed
stop_program
unplug
check_memory_programmed

#------------------------------------------------------------------------------
start_with_footswitch again
wait_for_log_lines 4 120 || fail "no outcome for the second start within 120 s"

expected="$expected
Found footswitch on output '$portName'
Already set up - nothing written"
check_log_messages "$expected" "found again, already set up"

check_nothing_written
stop_program
unplug
check_memory_programmed
check_log_format
echo "PASS: first setup under Wine, $(elapsed) ms"
