#!/usr/bin/env bash
# The Windows program under Wine, whose MIDI driver (winealsa) reaches the same sequencer. First
# the program runs once with no footswitch. Then, for each footswitch given: a factory-fresh one
# is programmed and verified; with the program started again, it is already set up and nothing
# is written. Last, a USB footswitch is pulled out during the writes, and put back. One Wine
# prefix serves it all. Runs inside the guest.
# Usage: run-wine-first-setup.sh <build folder> <results folder> <reference folder> <FootswitchSetup.exe>
#                                [footswitch...]
#   footswitch  usb: a USB footswitch (the default); all-at-once: a sequencer client that sends
#               each reply as one sequencer event
#
# Wine 8 marks every input buffer it filled as done before it makes the first callback: a reply
# that arrives all at once fills several buffers in one go. The program's own WinMM back end
# must take it whole (JUCE's gave buffers back before reading them, and lost the reply). Only a
# sequencer client sends a reply that way; a USB footswitch's come in USB-MIDI packets.
#
# The window is judged as the Linux runs judge it, from its pixels: the notice, "Plug in your
# footswitch", the LEDs lighting one by one during the writes, the outcome's LEDs and texts,
# and the button pressed with the mouse and with Return. Under Wine 8 the program draws its
# changes itself, as no vertical blank ever comes (JUCE 7 waits for one with DXGI, a stub there).
#
# winealsa lists the sequencer's ports once, when a process first asks, and never again: the
# footswitch is plugged in before the program starts, and "plugged in again" is a new start.
# Nor does it tell a process that a device went: sends to it are reported done and it stays
# listed. So a footswitch pulled out under Wine shows as its acknowledgements ceasing.
set -euo pipefail
build=$1
results=$2
reference=$3
exe=$4
shift 4
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(usb)
source "$(dirname "$0")/guest-lib.sh"

closeTool=$build/tests/app/SendCloseRequest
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

# A program that dies of a fault leaves its core in the work folder.
keep_core_files() {
    ulimit -c unlimited
    echo "$work/core.%p" >/proc/sys/kernel/core_pattern || fail "cannot set where core files go"
}

# The threads of the program PID that Wine's MIDI driver started (Wine names them after it,
# "winealsa_midi_notify"), one LWP a line.
threads_of_wine_midi() {
    local task
    for task in /proc/"$1"/task/*; do
        [[ "$(cat "$task/comm" 2>/dev/null)" == winealsa* ]] && echo "${task##*/}"
    done
    return 0
}

# fault_in_wine_midi PID LWP...: whether the fault that ended the program PID was in one of the
# threads LWP, those of Wine's MIDI driver. The core's stacks go to fault-backtrace.txt.
fault_in_wine_midi() {
    local core=$work/core.$1 faulted
    shift
    [ -s "$core" ] || { echo "no core file of the program" >"$results/fault-backtrace.txt"; return 1; }
    gdb -batch -ex "bt 20" -ex "thread apply all bt 30" "$wine" "$core" >"$results/fault-backtrace.txt" 2>&1 </dev/null
    faulted=$(sed -n 's/^\[Current thread is 1 .*(LWP \([0-9]*\)))\]$/\1/p' "$results/fault-backtrace.txt")
    [ -n "$faulted" ] && [[ " $* " == *" $faulted "* ]]
}

# Asks the window to close, as its close button does: the program ends within 10 s. Wine's
# MIDI driver may fault in its own thread as a process that listed devices ends: that is told
# apart from a fault of the program's by the thread that faulted, which must be one of the
# driver's.
close_program_window() {
    local started status=0 endedAfter pid=$app midiThreads
    midiThreads=$(threads_of_wine_midi "$pid" | paste -sd ' ')
    [ -n "$midiThreads" ] || fail "the program has no thread of Wine's MIDI driver: $(cat /proc/"$pid"/task/*/comm | sort | uniq -c)"
    started=$(elapsed)
    "$closeTool" "$window" || fail "could not send the close request"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null || fail "the program did not end within 10 s of the close request"
    endedAfter=$(( $(elapsed) - started ))
    wait "$pid" || status=$?
    app=""
    "${wine%/wine64}/wineserver64" -w
    if [ "$status" = 0 ]; then
        ok "closed: the program ended with 0, $endedAfter ms after the close request"
        return
    fi
    cp "$work/app.log" "$results/program-output-at-close.txt"
    fault_in_wine_midi "$pid" $midiThreads ||
        fail "the program ended with $status after the close request, not from Wine's MIDI driver: $(head -n 30 "$results/fault-backtrace.txt")"
    ok "closed: the program ended $endedAfter ms after the close request; with $status, from a fault in a thread of Wine's MIDI driver (LWP $midiThreads)"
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

for kind in "${kinds[@]}"; do
    case "$kind" in
        usb) plug=plug_in ;;
        all-at-once) plug=plug_in_client ;;
        *) fail "no footswitch of the kind '$kind'" ;;
    esac
    # A factory-fresh footswitch and an empty log for each kind; its files in a folder of its own.
    results=$allResults/$kind
    mkdir -p "$results"
    rm -f "$logFile"
    kindStart=$(elapsed)
    echo "--- footswitch: $kind"

    #--------------------------------------------------------------------------
    # Slow acknowledgements stretch the writes over about seven seconds, so that each LED can be
    # seen lighting up; the button is clicked with the mouse.
    $plug first --answer-delay-ms 200
    start_program
    click_continue
    expect_plug_in_first

    wait_for_writes 6 60 || fail "the programme did not start ($kind)"
    [ "$(led)" = "$amber" ] && [ "$(led_d)" = "$unlit" ] ||
        fail "after $(writes_received) writes LED A is $(led) and LED D $(led_d), not amber and unlit"
    ok "writing: LED A lit, LED D not yet"
    wait_for_led_d "$amber" 30 || fail "LED D did not light during the writes: it is $(led_d)"
    writesWhenLit=$(writes_received)
    [ "$writesWhenLit" -lt 34 ] || fail "LED D lit only after the last write"
    ok "LED D lit after $writesWhenLit writes"
    screenshot wine-writing

    wait_for_log_lines 2 120 || fail "no outcome within 120 s ($kind)"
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
    $plug again
    start_program
    press_return
    expect_plug_in_first
    wait_for_log_lines 4 120 || fail "no outcome for the second start within 120 s ($kind)"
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

    # Each outcome looks the same whatever the footswitch.
    if [ -n "${firstReadyTexts:-}" ]; then
        [ "$readyTexts" = "$firstReadyTexts" ] && [ "$alreadyTexts" = "$firstAlreadyTexts" ] ||
            fail "the outcomes' texts differ from those with the first footswitch"
        ok "the outcomes' texts are those with the first footswitch"
    fi
    firstReadyTexts=$readyTexts
    firstAlreadyTexts=$alreadyTexts
    ok "$kind: first setup and plugged in again in $(( $(elapsed) - kindStart )) ms"
done

#------------------------------------------------------------------------------
# A USB footswitch pulled out during the writes: the acknowledgements cease, the program tries
# the write three times and shows the failure. Closed, it ends promptly. Put back, with the
# program started again, it is programmed and verified.
echo "--- a USB footswitch pulled out during the writes, and put back"
results=$allResults/usb-pulled-out
mkdir -p "$results"
rm -f "$logFile" "$results/memory.txt"
partStart=$(elapsed)

plug_in pulled-out --answer-delay-ms 150
keep_core_files
start_program
click_continue
expect_plug_in_first
wait_for_writes 6 60 || fail "the programme did not start"
pull_out
check_write_left_unacknowledged
wait_for_led "$red" 10 || fail "LED A is $(led), not red"
failedTexts=$(status_texts)
[ "$failedTexts" != "$idleTexts" ] || fail "the failure shows the texts of 'Plug in your footswitch'"
ok "the window shows the failure: LED A red, with texts of its own"
screenshot wine-pulled-out

close_program_window
check_log_format
cp "$logFile" "$results/FootswitchSetup.log"

rm -f "$logFile"
plug_in put-back
start_program
press_return
expect_plug_in_first
wait_for_log_lines 2 120 || fail "no outcome within 120 s of putting it back"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
check_log_messages "Found footswitch on output '$portName'
OK: programmed and verified" "put back: found, programmed and verified"
check_programmed
screenshot wine-put-back
stop_program
unplug
check_memory_programmed
check_log_format
cp "$logFile" "$results/FootswitchSetup.log"
ok "pulled out and put back in $(( $(elapsed) - partStart )) ms"

echo "PASS: the window, first setup (${kinds[*]}) and a USB footswitch pulled out under Wine, $(elapsed) ms"
