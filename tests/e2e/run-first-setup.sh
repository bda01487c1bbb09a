#!/usr/bin/env bash
# A factory-fresh USB footswitch is plugged in: the program programmes and verifies it. Unplugged,
# the window asks for the next one; plugged in again, it is already set up and nothing is
# written. Runs inside the guest.
# Usage: run-first-setup.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

open_status_view
idleTexts=$(status_texts)
screenshot 1-plug-in

#------------------------------------------------------------------------------
plug_in first
wait_for_log_lines 2 90 || fail "no outcome within 90 s"
ok "outcome logged after $(elapsed) ms; the footswitch was first probed $(probed_after_listed) ms after its port was listed"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
ok "LED A is green"
readyTexts=$(status_texts)
screenshot 2-ready

expected="Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "found on '$portName', programmed and verified"

check_programmed
check_released
unplug
check_memory_programmed

wait_for_status_texts "$idleTexts" 10 || fail "the window did not return to 'Plug in your footswitch'"
ok "unplugged: 'Plug in your footswitch' again"
screenshot 3-unplugged

#------------------------------------------------------------------------------
plug_in again
wait_for_log_lines 4 90 || fail "no outcome for the second plug-in within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
alreadyTexts=$(status_texts)
[ "$alreadyTexts" != "$readyTexts" ] && [ "$alreadyTexts" != "$idleTexts" ] ||
    fail "the status texts are those of 'ready' or of 'plug in', not of 'already set up'"
ok "LED A is green, with other texts than after the first setup"
screenshot 4-already-set-up

expected="$expected
Found footswitch on output '$portName'
Already set up - nothing written"
check_log_messages "$expected" "found again, already set up"

check_nothing_written
unplug
check_memory_programmed
wait_for_status_texts "$idleTexts" 10 || fail "the window did not return to 'Plug in your footswitch'"
check_log_format
ok "every log line time-stamped and ended with CR LF"
echo "PASS: first setup and plugged in again, $(elapsed) ms"
