#!/usr/bin/env bash
# Other MIDI ports stand before the footswitch in the list and never answer: the "Midi Through"
# port and four VirMIDI ports. The program probes each of them, waits its 500 ms, goes on, and
# sets up the footswitch. Runs inside the guest.
# Usage: run-silent-ports.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

probe=F0003245000000407FF7

modprobe snd-virmidi || fail "cannot load snd-virmidi"

# What reaches each VirMIDI port comes out of its raw MIDI device, where amidi listens.
dumps=()
for device in $(amidi -l | awk '$3 == "Virtual" { print $2 }'); do
    dump=$results/amidi-${device//[:,]/-}.txt
    amidi -p "$device" -d >"$dump" 2>/dev/null &
    dumps+=("$dump")
done
[ ${#dumps[@]} = 4 ] || fail "expected 4 VirMIDI devices, found ${#dumps[@]}"

# What amidi heard, in hexadecimal without blanks.
heard() {
    tr -d ' \n' <"$1"
}

open_status_view

# The first scan, over the silent ports alone, and its second look at them once a late answer
# would have come, must be over before the footswitch comes; each ends half a second after it
# probed the last VirMIDI port.
for _ in $(seq 300); do
    [ "$(heard "${dumps[3]}")" = "$probe$probe" ] && break
    sleep 0.1
done
[ "$(heard "${dumps[3]}")" = "$probe$probe" ] ||
    fail "the first scan and its second look did not probe the last VirMIDI port: heard '$(heard "${dumps[3]}")'"
sleep 1
ok "the first scan and its second look probed the silent ports"

# The outputs listed ahead of the footswitch, which joins as the last client.
aconnect -o >"$results/outputs-before.txt"
silent=$(grep -c "^ *[0-9]* '" "$results/outputs-before.txt" || true)
grep -q "'Midi Through Port-0'" "$results/outputs-before.txt" || fail "no Midi Through port"
ok "$silent silent outputs: $(sed -n "s/^ *[0-9]* '\([^']*[^ ']\) *'.*/\1/p" "$results/outputs-before.txt" | paste -sd, -)"

# A sequencer client's port comes at a moment the run knows exactly; the bounds below count
# from it.
plug_in_client behind-silent-ports
wait_for_log_lines 2 90 || fail "no outcome within 90 s"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
screenshot ready-behind-silent-ports

expected="Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "found on '$portName', programmed and verified"

# 800 ms for the new port to settle, then 500 ms for each silent output, and up to 300 ms
# before the change is seen; the rest is this slow machine's own time.
probedAt=$(awk '$2 == "in" { printf "%d\n", $1; exit }' "$record")
earliest=$(( 800 + 500 * silent ))
latest=$(( earliest + 300 + 1500 ))
[ "$probedAt" -ge "$earliest" ] && [ "$probedAt" -le "$latest" ] ||
    fail "the footswitch was probed $probedAt ms after it came, not between $earliest and $latest ms"
ok "the footswitch was probed $probedAt ms after it came (no sooner than $earliest ms)"

for dump in "${dumps[@]}"; do
    [ "$(heard "$dump")" = "$probe$probe$probe" ] ||
        fail "$(basename "$dump"): expected three probes alone, heard '$(heard "$dump")'"
done
ok "each VirMIDI port received the probe once per scan and second look, and nothing more"

check_programmed
check_log_format
echo "PASS: silent ports skipped, $(elapsed) ms"
