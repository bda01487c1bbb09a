#!/usr/bin/env bash
# Two footswitches, one after the other, as a shop sets them up: the first is programmed; the
# second is plugged in while the first one's outcome is on screen and is left alone; once the
# first is unplugged, the second is found, programmed and verified. Runs inside the guest.
# Usage: run-second-footswitch.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

open_status_view

#------------------------------------------------------------------------------
firstPort=$portName
plug_in first
first=$footswitch
wait_for_log_lines 2 90 || fail "no outcome for the first footswitch within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
expected="Found footswitch on output '$firstPort'
OK: programmed and verified"
check_log_messages "$expected" "the first footswitch found on '$firstPort', programmed and verified"
check_programmed
readyTexts=$(status_texts)

#------------------------------------------------------------------------------
# The second one comes while the first one's outcome is on screen.
portName="Brenvo Footswitch B MIDI 1"
plug_in second --memory "$results/memory-second.txt"
second=$footswitch
sleep 3
check_log_messages "$expected" "nothing logged while the first one stays plugged in"
[ -z "$(received "$record" 2>/dev/null)" ] ||
    fail "the second footswitch was sent $(received "$record" | wc -l) messages while the first was plugged in"
[ "$(status_texts)" = "$readyTexts" ] || fail "the first one's outcome left the screen"
ok "the second footswitch is left alone while the first one's outcome is on screen"
screenshot 1-second-waiting

#------------------------------------------------------------------------------
# The first one goes: the second is set up.
footswitch=$first
unplug
footswitch=$second
check_memory_programmed
ok "the first footswitch unplugged at $(elapsed) ms"

wait_for_log_lines 4 90 || fail "no outcome for the second footswitch within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
expected="$expected
Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "the second footswitch found on '$portName', programmed and verified"
check_programmed
screenshot 2-second-ready

unplug
check_memory_programmed "$results/memory-second.txt"
check_log_format
echo "PASS: a second footswitch set up after the first, $(elapsed) ms"
