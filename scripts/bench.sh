#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in build-bench/, runs them all and prints a
# table of the figures beside their targets, then callgrind's instructions per frame of each view
# at display scales 1 to 2, for JUCE's X11 windows' ARGB images and Windows' RGB ones.
#
# BENCH_WINDOW_SECONDS (default 20) and BENCH_WINDOW_ROUNDS (default 3) set how long and how
# often the open windows are measured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
seconds=${BENCH_WINDOW_SECONDS:-20}
rounds=${BENCH_WINDOW_ROUNDS:-3}

"$root/scripts/install-deps.sh"

# What the benchmarks need beyond the program and its tests.
"$root/scripts/install-packages.sh" bench

"$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target FootswitchBenchmarks FrameInstructions BareWindow FootswitchSetup

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

echo
# The repetitions of all the benchmarks in random order, so that a frame and the bare fill it is
# compared with are measured through the same spells of a busy machine; on a virtual display of
# their own, as without DISPLAY JUCE connects to ":0", whatever runs there, and dies should it close.
echo "Benchmarks (5 repetitions, interleaved, medians)..."
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$build/bench/FootswitchBenchmarks" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/benchmarks.json" --benchmark_out_format=json

echo
echo "The open windows: $rounds rounds of $seconds s, the program and the bare window side by side..."
bash "$root/bench/measure-windows.sh" \
    "$build/FootswitchSetup_artefacts/Release/FootswitchSetup" \
    "$build/bench/BareWindow_artefacts/Release/BareWindow" \
    "$seconds" "$rounds" | tee "$results/windows.txt"

echo
echo "Instructions per frame, counted by callgrind (a few minutes)..."
for format in argb rgb; do
    bash "$root/bench/count-frame-instructions.sh" "$build/bench/FrameInstructions" "$format" >"$results/instructions-$format.txt"
done

echo
python3 "$root/bench/print-table.py" "$results/benchmarks.json" "$results/windows.txt"
cat "$results/instructions-argb.txt" "$results/instructions-rgb.txt"
