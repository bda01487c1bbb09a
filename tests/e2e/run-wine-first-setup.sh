#!/usr/bin/env bash
# The first setup with the Windows program under Wine, whose MIDI driver (winealsa) reaches the
# same sequencer, once for each pace at which the footswitch sends: a factory-fresh footswitch is
# programmed and verified; with the program started again, it is already set up and nothing is
# written. One Wine prefix serves every pace. Runs inside the guest.
# Usage: run-wine-first-setup.sh <build folder> <results folder> <reference folder> <FootswitchSetup.exe>
#                                [pace...]
#   pace  bytes a millisecond the footswitch sends, or 0 for each reply as one sequencer event,
#         all at once; default: 0, then 48 (a USB-MIDI device's pace)
#
# Wine 8 marks every input buffer it filled as done before it makes the first callback: a reply
# that arrives all at once fills several buffers in one go. The program's own WinMM back end
# must take it whole (JUCE's gave buffers back before reading them, and lost the reply).
#
# Two more things of Wine 8 shape this run:
# - winealsa lists the sequencer's ports once, when a process first asks, and never again: the
#   footswitch is plugged in before the program starts, and "plugged in again" is a new start.
# - JUCE draws a window's changes on the display's vertical blank, which it waits for with
#   DXGI's WaitForVBlank; Wine 8 answers that with "not implemented", so the window keeps its
#   first frame. The screen is not checked here: the log and the footswitch's record are.
set -euo pipefail
build=$1
results=$2
reference=$3
exe=$4
shift 4
paces=("$@")
[ ${#paces[@]} -gt 0 ] || paces=(0 48)
source "$(dirname "$0")/guest-lib.sh"

wine=/usr/lib/wine/wine64
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
programCommand=("$wine" "$exe")
logFile=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Brenvo/FootswitchSetup.log
allResults=$results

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

for pace in "${paces[@]}"; do
    if [ "$pace" = 0 ]; then
        paceName=all-at-once
        footswitchPace=()
    else
        paceName=$pace-bytes-per-ms
        footswitchPace=(--bytes-per-ms "$pace")
    fi
    # A factory-fresh footswitch and an empty log for each pace; its files in a folder of its own.
    results=$allResults/$paceName
    mkdir -p "$results"
    rm -f "$logFile"
    paceStart=$(elapsed)
    echo "--- replies $paceName"

    #--------------------------------------------------------------------------
    start_with_footswitch first
    wait_for_log_lines 2 120 || fail "no outcome within 120 s ($paceName)"
    screenshot wine-window

    expected="Found footswitch on output '$portName'
OK: programmed and verified"
    check_log_messages "$expected" "found on '$portName', programmed and verified"

    check_programmed
    stop_program
    unplug
    check_memory_programmed

    #--------------------------------------------------------------------------
    start_with_footswitch again
    wait_for_log_lines 4 120 || fail "no outcome for the second start within 120 s ($paceName)"

    expected="$expected
Found footswitch on output '$portName'
Already set up - nothing written"
    check_log_messages "$expected" "found again, already set up"

    check_nothing_written
    stop_program
    unplug
    check_memory_programmed
    check_log_format
    cp "$logFile" "$results/FootswitchSetup.log"
    ok "replies $paceName: first setup and plugged in again in $(( $(elapsed) - paceStart )) ms"
done
echo "PASS: first setup under Wine at each pace (${paces[*]}), $(elapsed) ms"
