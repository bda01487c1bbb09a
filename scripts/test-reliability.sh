#!/usr/bin/env bash
# The reliability suites, each in a build folder of its own beside build/:
#   build-asan  every test under AddressSanitizer with UndefinedBehaviorSanitizer
#   build-tsan  the engine's tests (everything that runs the station's thread or delivers MIDI
#               from another thread, the soak and the Windows MIDI back end's included) under
#               ThreadSanitizer
#   both        the Linux MIDI back end's tests against the kernel's sequencer, in a QEMU guest
#   build-fuzz  the fuzz targets, each for FUZZ_SECONDS seconds (60 unless set)
# Installs what is missing. Safe to repeat; rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suppressions=$root/tests/sanitizers
fuzzSeconds=${FUZZ_SECONDS:-60}
jobs=$(( $(nproc) * 2 ))

"$root/scripts/install-deps.sh"

# clang with its runtimes for libFuzzer, and llvm-symbolizer for readable fuzzer reports.
"$root/scripts/install-packages.sh" reliability

# Unoptimised: GCC takes ten times as long over JUCE's GUI module at -O2 with the sanitizers,
# and the tests mostly wait for the footswitch anyway. The Windows program is not checked here.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG"
           -DFOOTSWITCH_BUILD_BENCHMARKS=OFF
           -DFOOTSWITCH_WINDOWS_EXE=)

# The GUI tests get a display of their own. Without one, JUCE tries ":0", which may be the
# display of another test's Xvfb for the moment, and fails when that one goes.
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
"$root/scripts/configure.sh" "$root/build-asan" "${sanitized[@]}" -DFOOTSWITCH_SANITIZER=address
cmake --build "$root/build-asan"

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" \
      -E '^(RealProgram|OneCopyPerPerson|AccessibilityBus|WindowsProgram.*)$'

# The real program's tests start an Xvfb of their own, so they run alone. Its leak check needs
# whole allocation stacks: the quick unwinder stops inside libX11, short of the suppressed JUCE
# frames.
ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    ctest --test-dir "$root/build-asan" --output-on-failure -R '^(RealProgram|OneCopyPerPerson|AccessibilityBus)$'

echo "== ThreadSanitizer: the engine's tests"
"$root/scripts/configure.sh" "$root/build-tsan" "${sanitized[@]}" -DFOOTSWITCH_SANITIZER=thread
cmake --build "$root/build-tsan" --target MidiLinkTests ScenarioTests AppTests SoakTests WinMmTests AlsaSequencerTests

export TSAN_OPTIONS="second_deadlock_stack=1"

# Test programs not built here (the screens, the catalogue, the fuzz replays) show up as
# <program>_NOT_BUILT and are left out, as are the tests that start a whole program.
ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" \
      -E '_NOT_BUILT$|^(RealProgram|OneCopyPerPerson|AccessibilityBus|RenderScreens|WindowsProgram.*)$'

echo "== The Linux MIDI back end's input thread under both sanitizers, on a guest's sequencer"
# This machine may have no sequencer (/dev/snd/seq): the tests that need one run in a throw-away
# guest, as the end-to-end runs do, both builds in one boot.
"$root/scripts/install-packages.sh" guest
"$root/scripts/run-in-guest.sh" bash -c 'env ASAN_OPTIONS="$1" LSAN_OPTIONS="$2" UBSAN_OPTIONS="$3" "$4" --gtest_brief=1 &&
                                         env TSAN_OPTIONS="$5" "$6" --gtest_brief=1' sanitized \
    "$ASAN_OPTIONS" "$LSAN_OPTIONS" "$UBSAN_OPTIONS" "$root/build-asan/tests/midi/alsa/AlsaSequencerTests" \
    "$TSAN_OPTIONS" "$root/build-tsan/tests/midi/alsa/AlsaSequencerTests"

echo "== Fuzzing: each target for $fuzzSeconds s"
[ -f "$root/build-fuzz/CMakeCache.txt" ] ||
    cmake -S "$root/tests/fuzz" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DFOOTSWITCH_WARNINGS_AS_ERRORS=ON
cmake "$root/build-fuzz" -DFUZZ_SECONDS="$fuzzSeconds" >/dev/null
cmake --build "$root/build-fuzz"
ctest --test-dir "$root/build-fuzz" --output-on-failure --parallel 3

# What each target did, from libFuzzer's final statistics.
awk '/^Command:/ { split ($2, path, "/"); name = path[length (path)] }
     /^stat::number_of_executed_units:/ { print name ": " $2 " executions" }' \
    "$root/build-fuzz/Testing/Temporary/LastTest.log" | tr -d '"'
