#!/usr/bin/env bash
# The Linux MIDI back end on the kernel's sequencer. First its own tests (AlsaSequencerTests);
# then the program among busy ports: another device sends a SysEx that never ends, a keyboard
# sends a controller change every millisecond, and a client writes probe answers straight into
# the program's ports, while a USB footswitch with a non-ASCII name is found, programmed and
# verified. The program's memory is sampled all along. Runs inside the guest.
# Usage: run-alsa-sequencer.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

"$build/tests/midi/alsa/AlsaSequencerTests" --gtest_brief=1 || fail "the back end's tests against the sequencer failed"
ok "the back end's tests against the sequencer passed"

#------------------------------------------------------------------------------
trafficTool=$build/tests/e2e/SequencerTraffic
traffic=()
memoryWatch=""

stop_traffic() {
    for process in "${traffic[@]}" $memoryWatch; do
        kill -TERM "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    traffic=()
    memoryWatch=""
}
trap 'stop_traffic; finish' EXIT

# start_traffic NAME ARG...: its report goes to NAME.txt.
start_traffic() {
    local name=$1
    shift
    "$trafficTool" "$@" >"$results/$name.txt" 2>&1 &
    traffic+=($!)
}

# Four silent VirMIDI ports lengthen the first scan, which gives each output half a second, so
# that the program listens to the unended SysEx for some seconds before the footswitch comes.
modprobe snd-virmidi || fail "cannot load snd-virmidi"

# With transparent huge pages a thread's stack may count as 2 MiB resident the moment the thread
# starts, which would hide what the memory samples below are after.
echo never >/sys/kernel/mm/transparent_hugepage/enabled || fail "cannot turn transparent huge pages off"

start_display
start_program

# 512 bytes a millisecond, some ten times what a USB-MIDI cable carries.
start_traffic sampler --endless-sysex "Sampler" 512
sampler=${traffic[0]}
start_traffic keys --controls "Stage Keys" 1
start_traffic intruder --write-into "$title" 5

click_continue

# The program's resident memory every 200 ms or so, as "milliseconds kilobytes".
memory=$results/program-memory.txt
(
    while [ -e "/proc/$app" ]; do
        while read -r key kilobytes _; do
            [ "$key" = VmRSS: ] && break
        done <"/proc/$app/status"
        microseconds=${EPOCHREALTIME/./}
        echo "$(( microseconds / 1000 - runStart / 1000000 )) $kilobytes"
        sleep 0.2
    done
) >"$memory" 2>/dev/null &
memoryWatch=$!

# What the program has heard of the unended SysEx so far, as the sampler's newest report says.
heard_so_far() {
    local reports
    reports=$(wc -l <"$results/sampler.txt")
    kill -USR1 "$sampler"
    for _ in $(seq 50); do
        [ "$(wc -l <"$results/sampler.txt")" -gt "$reports" ] && break
        sleep 0.02
    done
    sed -n '$s/^sent [0-9]* bytes of one unended SysEx; \([0-9]*\) of them.*/\1/p' "$results/sampler.txt"
}

# The first scan, and its second look at the same ports once a late answer would have come, go
# over the busy ports alone; the footswitch comes once both are over, when the program has heard
# nothing more of the unended SysEx for 4 s, longer than the pause between the two. A fixed time
# would leave what was heard by then, and so the memory bound below, to the machine's load.
lastHeard=-1
quietSince=$(date +%s%N)
for _ in $(seq 300); do
    heard=$(heard_so_far)
    if [ "${heard:-0}" != "$lastHeard" ]; then
        lastHeard=${heard:-0}
        quietSince=$(date +%s%N)
    elif [ "$lastHeard" -gt 0 ] && [ $(( $(date +%s%N) - quietSince )) -ge 4000000000 ]; then
        break
    fi
    sleep 0.3
done
reportBeforePlugIn=$(wc -l <"$results/sampler.txt")
portName="Brenvo Fu"$'\xc3\x9f'"schalter MIDI 1"
plug_in fusschalter
pluggedAt=$(elapsed)
wait_for_log_lines 2 90 || fail "no outcome within 90 s"
foundAt=$(elapsed)
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
screenshot ready-among-busy-ports

expected="Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "found on '$portName', its name whole, programmed and verified"
check_programmed
unplug
check_memory_programmed
stop_traffic

sed 's/^/  /' "$results/sampler.txt" "$results/keys.txt" "$results/intruder.txt"
grep -q "while a program listened" "$results/sampler.txt" || fail "the endless SysEx did not run"
heard=$(sed -n '$s/^sent [0-9]* bytes of one unended SysEx; \([0-9]*\) of them.*/\1/p' "$results/sampler.txt")
[ "${heard:-0}" -gt 0 ] || fail "the program never listened to the endless SysEx"
keys=$(sed -n '$s/^sent [0-9]* controller changes; \([0-9]*\) of them.*/\1/p' "$results/keys.txt")
[ "${keys:-0}" -gt 0 ] || fail "the program never listened to the keyboard"
taken=$(sed -n '$s/^wrote [0-9]* probe answers into the ports of .*, \([0-9]*\) taken;.*/\1/p' "$results/intruder.txt")
[ "${taken:-0}" -gt 0 ] || fail "the kernel took none of the answers written into the program's ports"
grep -q "; 0 of [0-9]* connections made" "$results/intruder.txt" || fail "a connection to the program's ports was made"
ok "the program heard $heard bytes of the endless SysEx and $keys controller changes; $taken answers written into its ports went unheard"

# Memory. Over the first scan, before the footswitch came, the program heard nothing but the
# busy ports; its memory must not follow the unended SysEx.
heardFirst=$(sed -n "${reportBeforePlugIn}s/^sent [0-9]* bytes of one unended SysEx; \\([0-9]*\\) of them.*/\\1/p" "$results/sampler.txt")
read -r first peakFirst peak last <<<"$(awk -v plugged="$pluggedAt" '
    NR == 1 { first = $2 }
    $1 <= plugged && $2 > peakFirst { peakFirst = $2 }
    $2 > peak { peak = $2 }
    { last = $2 }
    END { print first, peakFirst, peak, last }' "$memory")"
ok "program memory: $first K with the status view up; $peakFirst K at most over the first scan, which heard $(( heardFirst / 1024 )) K of the unended SysEx; $peak K at most in all, $last K at the end"
[ "$heardFirst" -ge $(( 1024 * 1024 )) ] || fail "the first scan heard only $heardFirst bytes of the unended SysEx"
[ $(( (peakFirst - first) * 1024 )) -le $(( heardFirst / 4 )) ] ||
    fail "the program's memory grew by $(( peakFirst - first )) K over the first scan"

check_log_format
echo "PASS: the sequencer back end and the program among busy ports, $(elapsed) ms"
