#!/usr/bin/env bash
# The USB footswitch is pulled out in the middle of the programme (unbound from its controller,
# so the computer's side loses the device, its card and its client): the program logs an
# outcome and then asks for a footswitch again. Put back, it is found again and its setup is
# finished. Runs inside the guest.
# Usage: run-unplug.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

amber=F2A93B

open_status_view
idleTexts=$(status_texts)

# Slow answers stretch the programme over about five seconds.
plug_in unplugged --answer-delay-ms 150
wait_for_writes 6 30 || fail "the programme did not start"
[ "$(led)" = "$amber" ] || fail "LED A is $(led) while writing, not amber"
ok "writing: LED A is amber"
[ -n "$(port_connections)" ] || fail "nothing is connected to '$portName' while it is being set up"
ok "while it is being set up, the program is connected to '$portName'"
screenshot 1-programming

wait_for_writes 20 30 || fail "the programme stopped before the 20th write"
pull_out
check_write_left_unacknowledged

wait_for_status_texts "$idleTexts" 10 || fail "the window did not return to 'Plug in your footswitch'"
[ "$(led)" != "$red" ] || fail "LED A still red"
ok "'Plug in your footswitch' again"
screenshot 2-after-unplug

#------------------------------------------------------------------------------
# Put back, with what it stored before it went: it differs, so the whole programme is written
# again and verified.
plug_in put-back
wait_for_log_lines 4 90 || fail "no outcome within 90 s of putting it back"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
expected="$(log_messages | sed -n 1,2p)
Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "put back: found, programmed and verified"
check_programmed
check_released
unplug
check_memory_programmed
screenshot 3-put-back
check_log_format
echo "PASS: unplugged mid-programme and put back, $(elapsed) ms"
