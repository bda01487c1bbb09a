#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the program, if any are missing
# (the list scripts/packages/build.txt).
set -euo pipefail

"$(dirname "$0")/install-packages.sh" build
