#!/usr/bin/env bash
# Two USB footswitches plugged in together, as when a powered hub with both on it is switched
# on: the first in the list is programmed and given back while the second waits; once the first
# is unplugged, the second is programmed and verified. Runs inside the guest.
# Usage: run-two-together.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

open_status_view

#------------------------------------------------------------------------------
portName="Brenvo Footswitch MIDI 1"
start_footswitch a
a=$footswitch aRecord=$record aPort=$portName aMemory=$results/memory.txt
portName="Brenvo Footswitch B MIDI 1"
start_footswitch b --memory "$results/memory-b.txt"
b=$footswitch bRecord=$record bPort=$portName bMemory=$results/memory-b.txt

footswitch=$a portName=$aPort wait_until_listed
footswitch=$b portName=$bPort wait_until_listed
ok "two USB footswitches plugged in together; both listed at $(elapsed) ms"

# Bound a moment apart, they are numbered by the computer's side in whatever order its two
# controllers come to them: the first is the one with the lower client number.
if [ "$(client_of "$aPort")" -lt "$(client_of "$bPort")" ]; then
    first=$a firstRecord=$aRecord firstPort=$aPort firstMemory=$aMemory
    second=$b secondRecord=$bRecord secondPort=$bPort secondMemory=$bMemory
else
    first=$b firstRecord=$bRecord firstPort=$bPort firstMemory=$bMemory
    second=$a secondRecord=$aRecord secondPort=$aPort secondMemory=$aMemory
fi
ok "'$firstPort' is listed first"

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
portName=$secondPort
check_released
[ -z "$(received_other_than_probes "$secondRecord" 2>/dev/null)" ] ||
    fail "the second footswitch was sent $(received_other_than_probes "$secondRecord" | wc -l) messages while the first was plugged in"
ok "the second footswitch is left alone while the first one's outcome is on screen"

#------------------------------------------------------------------------------
footswitch=$first
unplug
check_memory_programmed "$firstMemory"
ok "the first footswitch unplugged at $(elapsed) ms"

footswitch=$second
record=$secondRecord
portName=$secondPort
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
check_memory_programmed "$secondMemory"
check_log_format
echo "PASS: two footswitches plugged in together, both set up, $(elapsed) ms"
