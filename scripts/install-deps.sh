#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the program, if any are missing.
set -euo pipefail

packages=(
    # Compiler and build
    g++ cmake ninja-build pkg-config
    # JUCE (modules, CMake API, juceaide) and the system libraries Debian's JUCE uses
    juce-modules-source libasound2-dev libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev libx11-dev
    # Text on Linux needs a font
    fonts-dejavu-core
    # Tests and benchmarks: GoogleTest, Google Benchmark, a virtual display and tools to drive
    # and photograph windows
    libgtest-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick
)

"$(dirname "$0")/install-packages.sh" "${packages[@]}"
