#!/usr/bin/env bash
# Installs what is missing, builds the program and every test, and runs them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
cmake --build "$root/build"

# The Windows program, which tests/windows checks (headers, resources, a run under Wine).
"$root/scripts/build-windows.sh"

# The tests get a virtual display of their own: tests that start a program on a display of
# their own must not be the one that the other GUI tests happen to connect to.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    ctest --test-dir "$root/build" --output-on-failure --parallel "$(( $(nproc) * 2 ))"

# The program, its tests and the benchmarks built against JUCE 8 as well (from Debian trixie's
# sources), and the tests run there the same way but for the soak: its minutes of plug-in cycles
# drive the engine, which uses the same few parts of JUCE on both, and it runs on JUCE 7 here
# and under the sanitizers.
"$root/scripts/build-juce8.sh"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    ctest --test-dir "$root/build-juce8" --output-on-failure --parallel "$(( $(nproc) * 2 ))" \
        --exclude-regex '^Soak/'

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer, the engine's under
# ThreadSanitizer, and the fuzz targets for a bounded time.
"$root/scripts/test-reliability.sh"

# The unmodified program against a simulated USB-MIDI footswitch on real MIDI, in a QEMU guest.
"$root/scripts/test-e2e.sh" "$root/build"
