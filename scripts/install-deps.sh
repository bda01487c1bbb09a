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

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
