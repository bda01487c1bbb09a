#!/usr/bin/env bash
# Installs the packages of the named lists in scripts/packages, if any are missing, without
# recommended packages. Usage: install-packages.sh LIST...    (for instance: build guest)
set -euo pipefail

packages=()
while read -r package; do
    packages+=("$package")
done < <("$(dirname "$0")/list-packages.sh" "$@")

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
