#!/usr/bin/env bash
# A footswitch that never acknowledges the first programme message: the program sends it three
# times, 3 s of waiting and 300 ms apart, then gives up with "Setup was interrupted", red LEDs
# and the step numbered 1 in the log. Unplugged, the window asks for the next one. Runs inside
# the guest.
# Usage: run-unacknowledged.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

open_status_view
idleTexts=$(status_texts)

plug_in unacknowledged --withhold-ack 0
wait_for_log_lines 2 90 || fail "no outcome within 90 s"
wait_for_led "$red" 10 || fail "LED A is $(led), not red"
ok "LED A is red"
screenshot interrupted

expected="Found footswitch on output '$portName'
FAILED: no OK after write 1/34"
check_log_messages "$expected" "found, then no OK after write 1/34"

# The first programme message, three times, and nothing after it.
[ "$(received_writes "$record" | uniq -c | awk '{ print $1 }')" = 3 ] ||
    fail "the writes were not three sends of one message: $(received_writes "$record" | cut -c1-40)"
[ "$(received_writes "$record" | head -n 1)" = "$(head -n 1 "$reference/programme.txt")" ] ||
    fail "what was sent three times is not the first programme message"
# The probe and its confirmation, two reads and the three attempts.
[ "$(received_since_found "$record" | wc -l)" = 7 ] ||
    fail "$(received_since_found "$record" | wc -l) messages reached the footswitch once found, expected 7"

# Each attempt waited its 3000 ms, then paused 300 ms before the next. The footswitch notes a
# message when it gets round to reading it, which on this emulated machine may be tens of
# milliseconds late, so a gap may come out a little short of 3300 ms; the exact wait and pause
# are checked where the clock is exact, in the scenario tests. A missing pause would still
# show as about 3000 ms.
gaps=$(awk '$2 == "in" && substr($3, 7, 2) == "09" { if (last) printf "%d\n", $1 - last; last = $1 }' "$record")
for gap in $gaps; do
    [ "$gap" -ge 3200 ] && [ "$gap" -le 4300 ] || fail "attempts $gap ms apart, expected about 3300 ms"
done
ok "three attempts at the first message, $(paste -sd' ' <<<"$gaps") ms apart"

unplug
wait_for_status_texts "$idleTexts" 10 || fail "the window did not return to 'Plug in your footswitch'"
ok "unplugged: 'Plug in your footswitch' again"
check_log_format
echo "PASS: a write never acknowledged, $(elapsed) ms"
