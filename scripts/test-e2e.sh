#!/usr/bin/env bash
# End-to-end runs: the real program, as built, against a simulated footswitch, each in a
# throw-away QEMU guest (scripts/run-in-guest.sh), driven through its window on a virtual display.
# The footswitch is a USB-MIDI gadget on the guest kernel's emulated USB controllers, which the
# kernel's USB audio driver puts on the ALSA sequencer, as it does a person's; where a run needs
# what only a sequencer client can do, a client stands in for it (tests/e2e/guest-lib.sh).
# Installs what is missing, builds what the runs need and runs them. One run also tests the
# Linux MIDI back end alone against that sequencer.
#
# The Windows program (cross-built by scripts/build-windows.sh) runs too, under Wine: against the
# USB footswitch, pulled out and put back, and against a client that sends each reply at once.
#
# Usage: test-e2e.sh [--no-wine] [build folder]
#   build folder  default build-e2e; any configured build of this project
#   --no-wine     leaves out the Windows program's runs
# Each run's output goes to <build folder>/e2e-results/<run>/output.txt, and what its guest
# wrote (screenshots, logs, the footswitch's records) to <build folder>/e2e-results/<run>/guest
# (scripts/e2e-run.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

withWine=true
if [ "${1:-}" = --no-wine ]; then
    withWine=false
    shift
fi
build=$(realpath -m "${1:-$root/build-e2e}")

"$root/scripts/install-deps.sh"

# The guest: QEMU, and what makes its kernel and initramfs (scripts/packages/guest.txt).
"$root/scripts/install-packages.sh" guest

"$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target FootswitchSetup AlsaFootswitch WindowPixels WriteReferenceFiles \
    AlsaSequencerTests SequencerTraffic SendCloseRequest
if $withWine; then
    "$root/scripts/build-windows.sh"
fi

results=$build/e2e-results
rm -rf "$results"
# Run as root, only root writes here: each guest writes only into a folder made for it.
mkdir -m 0755 "$results" "$results/reference"
"$build/tests/e2e/WriteReferenceFiles" "$results/reference"

passed=0
failed=0
scriptStart=$(date +%s)

# run NAME SCRIPT [ARG...]: one guest, one run.
run() {
    local name=$1
    echo
    echo "=== $name"
    local start status=0
    start=$(date +%s%N)
    "$root/scripts/e2e-run.sh" "$build" "$results" "$@" || status=$?
    local seconds
    seconds=$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN { printf "%.1f", ns / 1e9 }')
    if [ "$status" = 0 ]; then
        passed=$(( passed + 1 ))
        echo "=== $name: passed in $seconds s"
    else
        failed=$(( failed + 1 ))
        echo "=== $name: FAILED (exit status $status) in $seconds s"
    fi
}

cd "$root"
run first-setup run-first-setup.sh "$results/reference"
run screen-reader run-screen-reader.sh "$results/reference"
run unplug run-unplug.sh "$results/reference"
run unacknowledged run-unacknowledged.sh "$results/reference"
run silent-ports run-silent-ports.sh "$results/reference"
run second-footswitch run-second-footswitch.sh "$results/reference"
run two-together run-two-together.sh "$results/reference"
run alsa-sequencer run-alsa-sequencer.sh "$results/reference"
if $withWine; then
    # Both footswitches in one guest, which sets Wine up once.
    run wine-first-setup run-wine-first-setup.sh "$results/reference" "$root/build-windows/FootswitchSetup.exe" \
        usb all-at-once
fi

echo
echo "End-to-end runs took $(( $(date +%s) - scriptStart )) s; results in $results"
echo "e2e: $passed passed, $failed failed"
[ "$failed" = 0 ]
