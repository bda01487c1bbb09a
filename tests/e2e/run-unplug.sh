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

acknowledgements() {
    awk '$2 == "out" && substr($3, 1, 10) == "f000320108"' "$record" | wc -l
}

wait_for_writes() {
    for _ in $(seq 300); do
        [ "$(received_writes "$record" | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

open_status_view
idleTexts=$(status_texts)

# Slow answers stretch the programme over about five seconds.
plug_in unplugged --answer-delay-ms 150
wait_for_writes 6 || fail "the programme did not start"
[ "$(led)" = "$amber" ] || fail "LED A is $(led) while writing, not amber"
ok "writing: LED A is amber"
[ -n "$(port_connections)" ] || fail "nothing is connected to '$portName' while it is being set up"
ok "while it is being set up, the program is connected to '$portName'"
screenshot 1-programming

wait_for_writes 20 || fail "the programme stopped before the 20th write"
killedAt=$(elapsed)
unplug
acknowledged=$(acknowledgements)
ok "footswitch pulled out at $killedAt ms, after $acknowledged acknowledged writes"

wait_for_log_lines 2 30 || fail "no outcome within 30 s of the unplug"
outcomeAfter=$(( $(elapsed) - killedAt ))
outcome=$(log_messages | sed -n 2p)
ok "outcome $outcomeAfter ms after the unplug: $outcome"

[ "$(log_messages | sed -n 1p)" = "Found footswitch on output '$portName'" ] || fail "the log holds: $(log_messages)"
step=$(sed -n 's|^FAILED: no OK after write \([0-9]*\)/34$|\1|p' <<<"$outcome")
[ -n "$step" ] || fail "the outcome is '$outcome', not a write left unacknowledged"

# The failing step is the first one whose acknowledgement never reached the program; the last
# one sent may have been lost with the device.
[ "$step" -ge "$acknowledged" ] && [ "$step" -le $(( acknowledged + 1 )) ] ||
    fail "step $step failed, but $acknowledged writes were acknowledged"
# Three attempts of 3 s with two 300 ms pauses.
[ "$outcomeAfter" -ge 8000 ] || fail "the outcome came only $outcomeAfter ms after the unplug"
ok "step $step of 34 reported as the one left unacknowledged"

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
