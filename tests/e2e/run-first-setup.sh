#!/usr/bin/env bash
# A factory-fresh footswitch is plugged in: the program programmes and verifies it. Unplugged,
# the window asks for the next one; plugged in again, it is already set up and nothing is
# written. Runs inside the guest.
# Usage: run-first-setup.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

start_display
start_program
click_continue
idleTexts=$(status_texts)
screenshot 1-plug-in

#------------------------------------------------------------------------------
plug_in first
wait_for_log_lines 2 90 || fail "no outcome within 90 s"
ok "outcome logged after $(elapsed) ms"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
ok "LED A is green"
screenshot 2-ready

expected="Found footswitch on output '$portName'
OK: programmed and verified"
[ "$(log_messages)" = "$expected" ] || fail "the log holds: $(log_messages)"
ok "log: found on '$portName', programmed and verified"

received_writes "$record" >"$work/writes"
diff -u "$reference/programme.txt" "$work/writes" >"$results/first-writes.diff" ||
    fail "the writes differ from the reference programme: $(head -n 20 "$results/first-writes.diff")"
ok "the footswitch received the 34 programme messages in order"

# Probe, two reads, the programme, two reads: nothing else and nothing refused.
[ "$(received "$record" | wc -l)" = 39 ] || fail "$(received "$record" | wc -l) messages reached the footswitch, expected 39"
! grep -q ' rejected ' "$record" || fail "the footswitch rejected: $(grep ' rejected ' "$record")"

unplug
diff -u "$reference/final-memory.txt" "$results/memory.txt" >"$results/memory.diff" ||
    fail "the footswitch's memory is not the programme's: $(head -n 20 "$results/memory.diff")"
ok "its memory holds the programme's final values"

wait_for_status_texts "$idleTexts" 10 || fail "the window did not return to 'Plug in your footswitch'"
ok "unplugged: 'Plug in your footswitch' again"
screenshot 3-unplugged

#------------------------------------------------------------------------------
plug_in again
wait_for_log_lines 4 90 || fail "no outcome for the second plug-in within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
screenshot 4-already-set-up

expected="$expected
Found footswitch on output '$portName'
Already set up - nothing written"
[ "$(log_messages)" = "$expected" ] || fail "the log holds: $(log_messages)"
ok "log: found again, already set up"

[ -z "$(received_writes "$record")" ] || fail "$(received_writes "$record" | wc -l) writes on the second plug-in"
[ "$(received "$record" | wc -l)" = 3 ] || fail "$(received "$record" | wc -l) messages reached the footswitch, expected probe and two reads"
ok "nothing written the second time"

unplug
diff -u "$reference/final-memory.txt" "$results/memory.txt" >/dev/null || fail "the memory changed on the second plug-in"
wait_for_status_texts "$idleTexts" 10 || fail "the window did not return to 'Plug in your footswitch'"
check_log_format
ok "every log line time-stamped and ended with CR LF"
echo "PASS: first setup and plugged in again, $(elapsed) ms"
