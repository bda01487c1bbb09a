#!/usr/bin/env bash
# The Debian packages that the scripts install (every list in scripts/packages), installed on
# this machine as the scripts install them, simulated by apt: nothing is removed, and no
# kernel, initramfs tool or boot loader comes with them. Only scripts/install-packages.sh
# installs anything, so the lists are the whole set.
# Usage: PackageSetTest.sh <scripts folder>
set -uo pipefail
scripts=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

# What changes how the machine boots.
bootPackages='^(linux-image-|linux-signed-|initramfs-tools|tiny-initramfs|dracut|grub|shim-|systemd-boot)'

installers=$(grep -n -E 'apt(-get)?[[:space:]](.*[[:space:]])?(install|reinstall|remove|purge)([[:space:]]|$)|dpkg[[:space:]]+(-i|--install)' \
    "$scripts"/*.sh | grep -v -e "^$scripts/install-packages.sh:" -e '^[^:]*:[0-9]*:[[:space:]]*#')
[ -z "$installers" ] || fail "only install-packages.sh may install packages, but:
$installers"

mapfile -t packages < <("$scripts/list-packages.sh")
[ ${#packages[@]} -gt 0 ] || fail "no packages listed in $scripts/packages"

simulation=$(LC_ALL=C apt-get -s -q install --no-install-recommends "${packages[@]}" 2>&1) ||
    fail "apt would not install the package set:
$simulation"

removed=$(awk '$1 == "Remv" { print $2 }' <<<"$simulation")
[ -z "$removed" ] || fail "installing the package set would remove: $(echo $removed)"

boot=$(awk '$1 == "Inst" { print $2 }' <<<"$simulation" | grep -E "$bootPackages")
[ -z "$boot" ] || fail "installing the package set would install: $(echo $boot)"

echo "${#packages[@]} packages listed; apt would install or upgrade $(grep -c '^Inst ' <<<"$simulation") more packages and remove none"
