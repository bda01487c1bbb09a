#!/usr/bin/env bash
# The first setup with the Windows program under Wine, whose MIDI driver (winealsa) reaches the
# same sequencer, once for each pace at which the footswitch sends: a factory-fresh footswitch is
# programmed and verified; with the program started again, it is already set up and nothing is
# written. Before that, the program runs once with no footswitch. One Wine prefix serves it all.
# Runs inside the guest.
# Usage: run-wine-first-setup.sh <build folder> <results folder> <reference folder> <FootswitchSetup.exe>
#                                [pace...]
#   pace  bytes a millisecond the footswitch sends, or 0 for each reply as one sequencer event,
#         all at once; default: 0, then 48 (a USB-MIDI device's pace)
#
# Wine 8 marks every input buffer it filled as done before it makes the first callback: a reply
# that arrives all at once fills several buffers in one go. The program's own WinMM back end
# must take it whole (JUCE's gave buffers back before reading them, and lost the reply).
#
# The window is judged as the Linux runs judge it, from its pixels: the notice, "Plug in your
# footswitch", the LEDs lighting one by one during the writes, the outcome's LEDs and texts,
# and the button pressed with the mouse and with Return. Under Wine 8 the program draws its
# changes itself, as no vertical blank ever comes (JUCE 7 waits for one with DXGI, a stub there).
#
# winealsa lists the sequencer's ports once, when a process first asks, and never again: the
# footswitch is plugged in before the program starts, and "plugged in again" is a new start.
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

# LED D's centre, and an LED that is not lit while the writes go on.
ledDX=422
amber=F2A93B
unlit=4A4D52

led_d() {
    "$pixelTool" "$window" "$ledDX" "$ledY"
}

wait_for_led_d() {
    "$pixelTool" --until "$1" --timeout "$2" "$window" "$ledDX" "$ledY" >/dev/null
}

# The button pressed from the keyboard: the window has the focus, the button within it.
press_return() {
    xdotool windowfocus "$window"
    xdotool key Return
    wait_for_led_not "$background" 30 || fail "Return did not press the button: the notice is still up"
    ok "Return pressed the button; the status view is up"
}

# After the button: "Plug in your footswitch" first, whatever comes next.
expect_plug_in_first() {
    wait_for_status_texts "$idleTexts" 5 || fail "the status view did not show 'Plug in your footswitch' first"
    ok "'Plug in your footswitch' first"
}

stop_program() {
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
    "${wine%/wine64}/wineserver64" -w
}

writes_received() {
    received_writes "$record" | wc -l
}

wait_for_writes() {
    for _ in $(seq 600); do
        [ "$(writes_received)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

start_display
timeout 900 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "could not set up the Wine prefix: $(tail -n 5 "$work/wineboot.log")"
ok "Wine prefix ready after $(elapsed) ms"

#------------------------------------------------------------------------------
# No footswitch: the notice, Return, and "Plug in your footswitch" for good, its LEDs breathing.
echo "--- no footswitch"
start_program
screenshot wine-notice
press_return
idleTexts=$(status_texts)
breath=$(led)
wait_for_led_not "$breath" 10 || fail "LED A stays $breath: the window is not redrawn"
ok "LED A breathes: the window is redrawn"
sleep 2
[ "$(status_texts)" = "$idleTexts" ] || fail "the status texts changed with no footswitch plugged in"
ok "'Plug in your footswitch' stays"
screenshot wine-plug-in
stop_program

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
    # Slow acknowledgements stretch the writes over about seven seconds, so that each LED can be
    # seen lighting up; the button is clicked with the mouse.
    plug_in first "${footswitchPace[@]}" --answer-delay-ms 200
    start_program
    click_continue
    expect_plug_in_first

    wait_for_writes 6 || fail "the programme did not start ($paceName)"
    [ "$(led)" = "$amber" ] && [ "$(led_d)" = "$unlit" ] ||
        fail "after $(writes_received) writes LED A is $(led) and LED D $(led_d), not amber and unlit"
    ok "writing: LED A lit, LED D not yet"
    wait_for_led_d "$amber" 30 || fail "LED D did not light during the writes: it is $(led_d)"
    writesWhenLit=$(writes_received)
    [ "$writesWhenLit" -lt 34 ] || fail "LED D lit only after the last write"
    ok "LED D lit after $writesWhenLit writes"
    screenshot wine-writing

    wait_for_log_lines 2 120 || fail "no outcome within 120 s ($paceName)"
    wait_for_led "$green" 10 || fail "LED A is $(led), not green"
    readyTexts=$(status_texts)
    [ "$readyTexts" != "$idleTexts" ] || fail "the outcome shows the texts of 'Plug in your footswitch'"
    ok "ready: LED A green, with texts of its own"
    screenshot wine-ready

    expected="Found footswitch on output '$portName'
OK: programmed and verified"
    check_log_messages "$expected" "found on '$portName', programmed and verified"

    check_programmed
    stop_program
    unplug
    check_memory_programmed

    #--------------------------------------------------------------------------
    # Started again with the footswitch still programmed; the button pressed with Return.
    plug_in again "${footswitchPace[@]}"
    start_program
    press_return
    expect_plug_in_first
    wait_for_log_lines 4 120 || fail "no outcome for the second start within 120 s ($paceName)"
    wait_for_led "$green" 10 || fail "LED A is $(led), not green"
    alreadyTexts=$(status_texts)
    [ "$alreadyTexts" != "$readyTexts" ] && [ "$alreadyTexts" != "$idleTexts" ] ||
        fail "the status texts are those of 'ready' or of 'plug in', not of 'already set up'"
    ok "already set up: LED A green, with other texts than after the first setup"
    screenshot wine-already-set-up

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

    # Each outcome looks the same whatever the pace.
    if [ -n "${firstReadyTexts:-}" ]; then
        [ "$readyTexts" = "$firstReadyTexts" ] && [ "$alreadyTexts" = "$firstAlreadyTexts" ] ||
            fail "the outcomes' texts differ from those at the first pace"
        ok "the outcomes' texts are those at the first pace"
    fi
    firstReadyTexts=$readyTexts
    firstAlreadyTexts=$alreadyTexts
    ok "replies $paceName: first setup and plugged in again in $(( $(elapsed) - paceStart )) ms"
done
echo "PASS: the window and first setup under Wine at each pace (${paces[*]}), $(elapsed) ms"
