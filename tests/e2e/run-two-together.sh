#!/usr/bin/env bash
# Two footswitches plugged in together, as when a powered hub with both on it is switched on:
# the first in the list is programmed and given back while the second waits; once the first is
# unplugged, the second is programmed and verified. Runs inside the guest.
# Usage: run-two-together.sh <build folder> <results folder> <reference folder>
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
firstRecord=$record
portName="Brenvo Footswitch B MIDI 1"
plug_in second --memory "$results/memory-second.txt"
second=$footswitch
secondRecord=$record

wait_for_log_lines 2 90 || fail "no outcome for the first footswitch within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
expected="Found footswitch on output '$firstPort'
OK: programmed and verified"
check_log_messages "$expected" "the first footswitch found on '$firstPort', programmed and verified"
record=$firstRecord
check_programmed
screenshot 1-first-ready

# Both are given back once the outcome is shown; the second has been left alone so far.
portName=$firstPort
check_released
portName="Brenvo Footswitch B MIDI 1"
check_released
[ -z "$(received_other_than_probes "$secondRecord" 2>/dev/null)" ] ||
    fail "the second footswitch was sent $(received_other_than_probes "$secondRecord" | wc -l) messages while the first was plugged in"
ok "the second footswitch is left alone while the first one's outcome is on screen"

#------------------------------------------------------------------------------
footswitch=$first
unplug
check_memory_programmed
ok "the first footswitch unplugged at $(elapsed) ms"

footswitch=$second
record=$secondRecord
wait_for_log_lines 4 90 || fail "no outcome for the second footswitch within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
expected="$expected
Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "the second footswitch found on '$portName', programmed and verified"
check_programmed
check_released
screenshot 2-second-ready

unplug
check_memory_programmed "$results/memory-second.txt"
check_log_format
echo "PASS: two footswitches plugged in together, both set up, $(elapsed) ms"
