#!/usr/bin/env bash
# Runs one command as root in a throw-away QEMU guest that has the ALSA sequencer, and returns
# its output and exit status. The guest boots Debian's kernel and sees this machine's root
# filesystem read-only, under a memory overlay it can write to; the command starts in the
# current directory.
#
# Usage: run-in-guest.sh COMMAND [ARG...]
# Environment:
#   GUEST_MODULES  kernel modules loaded before the command (default: the sequencer and the
#                  "Midi Through" port that a Linux desktop has: snd-seq snd-seq-dummy)
#   GUEST_CPUS     processors (default: this machine's, at most 4)
#   GUEST_MEMORY   memory in MiB (default 3072)
#   GUEST_TIMEOUT  seconds after which the guest is stopped, the command counted as failed
#                  (default 900)
#   GUEST_CACHE    where the kernel and the initramfs made from it are kept (default build-guest/)
#   GUEST_WRITABLE a folder of this machine that the guest may write into, at the same path
#                  (everything else it writes is lost when it powers off)
#
# Needs: qemu-system-x86 linux-image-amd64 busybox-static cpio kmod (scripts/test-e2e.sh installs them).
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
modules=${GUEST_MODULES:-snd-seq snd-seq-dummy}
cpus=${GUEST_CPUS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
memory=${GUEST_MEMORY:-3072}
timeoutSeconds=${GUEST_TIMEOUT:-900}
cache=${GUEST_CACHE:-$root/build-guest}

kernelImage=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[ -n "$kernelImage" ] || { echo "no kernel in /boot (install linux-image-amd64)" >&2; exit 2; }
version=${kernelImage#/boot/vmlinuz-}
[ -d "/lib/modules/$version" ] || { echo "no modules for kernel $version" >&2; exit 2; }
mkdir -p "$cache/$version"

# Guests started side by side share what is prepared here.
exec 9>"$cache/$version/lock"
flock 9

# QEMU enters an uncompressed kernel directly through its PVH entry point, seconds sooner than
# it boots the compressed image; the image holds the kernel as an XZ stream.
vmlinux=$cache/$version/vmlinux
if [ ! -s "$vmlinux" ] || [ "$kernelImage" -nt "$vmlinux" ]; then
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$kernelImage" | cut -d: -f1 | sed -n 1p)
    [ -n "$offset" ] || { echo "no XZ stream in $kernelImage" >&2; exit 2; }
    # xz stops at the end of the stream; what follows it in the image is not read.
    xz -dc --single-stream < <(tail -c +$(( offset + 1 )) "$kernelImage") >"$vmlinux.new"
    mv "$vmlinux.new" "$vmlinux"
fi

# Debian's initramfs cannot mount a 9p root, so the guest gets a tiny one of its own: static
# busybox, the modules for virtio and 9p and overlay, and guest-init.sh. It is named after what
# it is made from, so a change to either script makes a new one.
init=$root/scripts/guest-init.sh
initrd=$cache/$version/initrd-$(cat "$init" "$0" | sha256sum | cut -c1-16).cpio.gz
if [ ! -s "$initrd" ]; then
    tree=$(mktemp -d)
    mkdir -p "$tree/bin" "$tree/modules"
    cp /bin/busybox "$tree/bin/busybox"
    cp "$init" "$tree/init"
    modprobe -S "$version" --show-depends -a virtio_pci 9pnet_virtio 9p overlay |
        awk '$1 == "insmod" && ! seen[$2]++ { print $2 }' |
        while read -r module; do
            cp "$module" "$tree/modules/"
            echo "${module##*/}" >>"$tree/modules/order"
        done
    rm -f "$cache/$version"/initrd-*.cpio.gz
    (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd.new"
    rm -rf "$tree"
    mv "$initrd.new" "$initrd"
fi
exec 9>&-

# The job folder carries the command in and its exit status out; the output comes back on the
# guest's second serial port, straight to this script's standard output.
job=$(mktemp -d)
trap 'rm -rf "$job"' EXIT
{
    printf 'cd %q || exit 125\n' "$PWD"
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
} >"$job/command"
echo "$modules" >"$job/modules"

writable=()
if [ -n "${GUEST_WRITABLE:-}" ]; then
    GUEST_WRITABLE=$(cd "$GUEST_WRITABLE" && pwd)
    echo "$GUEST_WRITABLE" >"$job/writable"
    writable=(-virtfs "local,path=$GUEST_WRITABLE,mount_tag=writable,security_model=none")
fi

accel=kvm
cpu=host
if [ ! -w /dev/kvm ] || [ -d /sys/module/kvm_pvm ]; then
    # kvm_pvm cannot run a stock kernel: emulate instead. The emulated processor goes without
    # SMAP: with it, Wine's first process oopses the guest kernel, whose SMAP check catches the
    # emulated iretq that returns Wine to user mode reading the user's stack.
    accel=tcg,thread=multi
    cpu=max,smap=off
fi

status=0
timeout --kill-after=10 "$timeoutSeconds" qemu-system-x86_64 \
    -nodefaults -no-user-config -no-reboot -display none \
    -accel "$accel" -cpu "$cpu" -smp "$cpus" -m "$memory" \
    -kernel "$vmlinux" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off 8250.nr_uarts=2" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$job",mount_tag=job,security_model=none \
    "${writable[@]}" \
    -serial file:"$job/console" \
    -chardev stdio,id=output,signal=off -serial chardev:output \
    </dev/null || status=$?

if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "the guest was stopped after $timeoutSeconds s" >&2
    exit 124
fi

if [ ! -s "$job/status" ]; then
    echo "the guest ended without the command's exit status; its console said:" >&2
    tail -n 40 "$job/console" >&2
    exit 125
fi
exit "$(cat "$job/status")"
