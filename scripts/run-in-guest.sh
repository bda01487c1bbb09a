#!/usr/bin/env bash
# Runs one command as root in a throw-away QEMU guest that has the ALSA sequencer, and returns
# its output and exit status. The command starts in the current directory.
#
# The guest boots Debian's kernel, fetched as a package file and unpacked into GUEST_CACHE:
# nothing is installed on this machine, and its own kernels and boot files are never read.
# The guest sees only what the runs need of this machine: /usr, an /etc made for it of a few
# settings (no accounts or secrets), the project folder and GUEST_SHARED, each read-only under
# a memory overlay it can write to, and GUEST_WRITABLE.
#
# Usage: run-in-guest.sh COMMAND [ARG...]
# Environment:
#   GUEST_MODULES  kernel modules loaded before the command (default: the sequencer and the
#                  "Midi Through" port that a Linux desktop has: snd-seq snd-seq-dummy)
#   GUEST_CPUS     processors (default: this machine's, at most 4)
#   GUEST_MEMORY   memory in MiB (default 3072)
#   GUEST_TIMEOUT  seconds after which the guest is stopped, the command counted as failed
#                  (default 900)
#   GUEST_CACHE    where the kernel package is unpacked, with the initramfs made for it
#                  (default build-guest/)
#   GUEST_SHARED   folders of this machine, besides the project, that the guest reads at the
#                  same path, separated by ':'
#   GUEST_WRITABLE a folder of this machine that the guest may write into, at the same path
#                  (everything else it writes is lost when it powers off); never the project
#                  or a folder that holds it. Run as root, it must not exist yet: it is made
#                  for GUEST_USER, in a folder that only root can write
#   GUEST_USER     run as root, the user that the emulator runs as once it has opened the
#                  kernel, the shares, the files of its serial ports and /dev/kvm (default
#                  nobody); never root
#   GUEST_EMULATOR for the tests of this script only: a program run in QEMU's place with QEMU's
#                  arguments; no kernel is then fetched or made
#
# Needs the list scripts/packages/guest.txt (scripts/test-e2e.sh installs it).
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
modules=${GUEST_MODULES:-snd-seq snd-seq-dummy}
cpus=${GUEST_CPUS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
memory=${GUEST_MEMORY:-3072}
timeoutSeconds=${GUEST_TIMEOUT:-900}
cache=$(realpath -m "${GUEST_CACHE:-$root/build-guest}")
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

# Started as root, QEMU sets up as root, then drops to an unprivileged user: what runs in the
# guest, or breaks out of the emulator, acts on this machine as that user only. The shares are
# read through folders QEMU opened before it dropped; a new folder for GUEST_WRITABLE becomes
# that user's own, the one place it writes.
runAs=()
if [ "$(id -u)" = 0 ]; then
    guestUser=${GUEST_USER:-nobody}
    guestUid=$(id -u "$guestUser" 2>/dev/null) || { echo "no user '$guestUser' to run the guest as" >&2; exit 2; }
    [ "$guestUid" != 0 ] || { echo "the guest must not run as root (GUEST_USER)" >&2; exit 2; }
    guestGid=$(id -g "$guestUser")
    runAs=(-runas "$guestUser")
fi

# What the guest's /etc holds of this machine's, where it has them: the commands Debian
# chooses between (awk, ImageMagick's import), where the dynamic linker finds libraries, name
# lookup's order, the local time zone for the log's time stamps, the fonts that the program and
# Wine find through fontconfig, ImageMagick's policy and ALSA's settings.
guestEtc=(alternatives ld.so.cache ld.so.conf ld.so.conf.d nsswitch.conf localtime timezone
          fonts ImageMagick-6 alsa asound.conf)

#==============================================================================
# The kernel: the package that linux-image-amd64 stands for, in the version apt would install
# (name=version).
kernel_package() {
    apt-cache show --no-all-versions linux-image-amd64 2>/dev/null |
        sed -n 's/^Depends: //p' | tr ',' '\n' |
        sed -n -E 's/^ *(linux-image-[^ ]+) \(= ([^)]+)\).*/\1=\2/p' | head -n 1
}

# apt checks the package file against its signed index as it downloads it.
download_kernel() {
    (cd "$1" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "$package")
}

# Unpacks the kernel package into $kernelDir/root and indexes its modules there; extracts the
# uncompressed kernel, which QEMU enters directly through its PVH entry point, seconds sooner
# than it boots the compressed image (which holds the kernel as an XZ stream).
unpack_kernel() {
    local download=$cache/download image offset
    rm -rf "$download" "$cache"/linux-image-*
    mkdir -p "$download" "$kernelDir"
    download_kernel "$download" || { $sudo apt-get update -q && download_kernel "$download"; }
    dpkg-deb -x "$download"/*.deb "$kernelDir/root"
    rm -rf "$download"

    version=$(ls "$kernelDir/root/lib/modules")
    depmod -b "$kernelDir/root" "$version"

    image=$kernelDir/root/boot/vmlinuz-$version
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$image" | cut -d: -f1 | sed -n 1p)
    [ -n "$offset" ] || { echo "no XZ stream in $image" >&2; exit 2; }
    # xz stops at the end of the stream; what follows it in the image is not read.
    xz -dc --single-stream < <(tail -c +$(( offset + 1 )) "$image") >"$kernelDir/vmlinux"
    echo "$version" >"$kernelDir/version"
}

# Debian's initramfs cannot mount a 9p root, so the guest gets a tiny one of its own: static
# busybox, the modules for virtio and 9p and overlay, and guest-init.sh. It is named after what
# it is made from, so a change to either script makes a new one.
make_initramfs() {
    local init=$root/scripts/guest-init.sh tree
    initrd=$kernelDir/initrd-$(cat "$init" "$0" | sha256sum | cut -c1-16).cpio.gz
    [ -s "$initrd" ] && return
    tree=$(mktemp -d)
    mkdir -p "$tree/bin" "$tree/modules"
    cp /bin/busybox "$tree/bin/busybox"
    cp "$init" "$tree/init"
    modprobe -d "$kernelDir/root" -S "$version" --show-depends -a virtio_pci 9pnet_virtio 9p overlay |
        awk '$1 == "insmod" && ! seen[$2]++ { print $2 }' |
        while read -r module; do
            cp "$module" "$tree/modules/"
            echo "${module##*/}" >>"$tree/modules/order"
        done
    rm -f "$kernelDir"/initrd-*.cpio.gz
    (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd.new"
    rm -rf "$tree"
    mv "$initrd.new" "$initrd"
}

# Sets kernelDir, version and initrd, fetching and making what is missing.
prepare_kernel() {
    mkdir -p "$cache"
    # Guests started side by side share what is prepared here.
    exec 9>"$cache/lock"
    flock 9
    package=$(kernel_package)
    if [ -z "$package" ]; then
        $sudo apt-get update -q
        package=$(kernel_package)
    fi
    [ -n "$package" ] || { echo "apt knows no linux-image-amd64 package" >&2; exit 2; }
    kernelDir=$cache/${package/=/_}
    [ -s "$kernelDir/version" ] || unpack_kernel
    version=$(cat "$kernelDir/version")
    make_initramfs
    exec 9>&-
}

emulator=${GUEST_EMULATOR:-}
if [ -n "$emulator" ]; then
    kernelDir=$cache/none
    version=none
    initrd=$kernelDir/initrd
else
    emulator=qemu-system-x86_64
    prepare_kernel
fi

#==============================================================================
# Run as root, nothing that QEMU opens or that this script reads back lies in a folder that
# another user, the guest's included, can write: this run's folder is root's alone. In it, the
# job folder carries the command, the guest's /etc and what to mount where in, shared read-only.
# The guest's console and the command's exit status come out on its first and third serial
# ports, into files of that folder; the command's output on the second, straight to this
# script's standard output.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
job=$work/job
mkdir "$job"
{
    printf 'cd %q || exit 125\n' "$PWD"
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
} >"$job/command"
echo "$modules" >"$job/modules"

mkdir "$job/etc"
for entry in "${guestEtc[@]}"; do
    [ -e "/etc/$entry" ] && cp -a "/etc/$entry" "$job/etc/"
done
printf 'root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n' >"$job/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$job/etc/group"
echo guest >"$job/etc/hostname"
ln -s ../proc/self/mounts "$job/etc/mtab"
printf '127.0.0.1\tlocalhost guest\n::1\tlocalhost\n' >"$job/etc/hosts"

# Each line of $job/mounts: how, QEMU's tag (or -), the path in the guest. "overlay" is a
# read-only share under a memory overlay, "ro" and "rw" a share as it is, "tmpfs" an empty
# folder in memory. A link of the root (/bin to usr/bin on Debian 12) is made as it is here.
shares=()
shareCount=0
share() {
    local kind=$1 path=$2 tag=share$(( shareCount++ ))
    local options=local,path=$path,mount_tag=$tag,security_model=none,multidevs=remap
    [ "$kind" = rw ] || options+=,readonly=on
    shares+=(-virtfs "$options")
    printf '%s %s %s\n' "$kind" "$tag" "${3:-$path}" >>"$job/mounts"
}

: >"$job/mounts"
for entry in bin sbin lib lib32 lib64 libx32; do
    if [ -L "/$entry" ]; then
        printf 'link %s /%s\n' "$(readlink "/$entry")" "$entry" >>"$job/mounts"
    elif [ -d "/$entry" ]; then
        share overlay "/$entry"
    fi
done
share overlay /usr
# The unpacked kernel's modules in place of this machine's.
printf 'tmpfs - /usr/lib/modules\n' >>"$job/mounts"
share ro "$kernelDir/root/lib/modules/$version" "/usr/lib/modules/$version"

# inside FOLDER OTHER...: whether FOLDER is one of the others or lies in one.
inside() {
    local folder=$1 other
    shift
    for other in "$@"; do
        [[ "$folder" == "$other" || "$folder" == "${other%/}/"* ]] && return 0
    done
    return 1
}

# The project and GUEST_SHARED, each folder once: one that lies in another comes with it.
folders=("$root")
IFS=: read -r -a extra <<<"${GUEST_SHARED:-}"
for folder in "${extra[@]}"; do
    [ -n "$folder" ] && folders+=("$(realpath "$folder")")
done
kept=(/usr)
while read -r folder; do
    inside "$folder" "${kept[@]}" || { kept+=("$folder"); share overlay "$folder"; }
done < <(printf '%s\n' "${folders[@]}" | sort -u)
inside "$PWD" "${kept[@]}" ||
    { echo "the guest sees only ${kept[*]}; start it from a folder in one of them" >&2; exit 2; }

# only_root_can_change FOLDER: run as root, whether FOLDER is root's and writable by root alone,
# and no folder on the way to it is the guest's user's or one it may write, but for sticky ones
# (/tmp), in which it can move only what is its own.
only_root_can_change() {
    local folder=$1
    [ "$(stat -c %u "$folder")" = 0 ] && [ $(( 0$(stat -c %a "$folder") & 022 )) = 0 ] || return 1
    while [ "$folder" != / ]; do
        folder=$(dirname "$folder")
        [ "$(stat -c %u "$folder")" != "$guestUid" ] || return 1
        [ -k "$folder" ] || ! setpriv --reuid="$guestUid" --regid="$guestGid" --init-groups test -w "$folder" ||
            return 1
    done
}

# The guest's writable folder is never the project or a folder that holds it. Run as root, it is
# made now, empty, for the guest's user, in a folder whose entries only root can change: what
# the guest leaves in it never takes the place of anything that root writes or reads.
if [ -n "${GUEST_WRITABLE:-}" ]; then
    if [ ${#runAs[@]} = 0 ]; then
        writable=$(cd "$GUEST_WRITABLE" && pwd)
    else
        writable=$(realpath -m "$(dirname "$GUEST_WRITABLE")")/$(basename "$GUEST_WRITABLE")
        [ ! -e "$writable" ] && [ ! -L "$writable" ] ||
            { echo "GUEST_WRITABLE ($writable) exists; run as root, the guest gets a folder made for it" >&2; exit 2; }
        only_root_can_change "$(dirname "$writable")" ||
            { echo "GUEST_WRITABLE ($writable) must be made in a folder that only root can change" >&2; exit 2; }
    fi
    ! inside "$root" "$writable" ||
        { echo "GUEST_WRITABLE ($writable) holds the project; give the guest a folder of results" >&2; exit 2; }
    if [ ${#runAs[@]} != 0 ]; then
        mkdir "$writable"
        chown "$guestUser:" "$writable"
    fi
    share rw "$writable"
fi

# The guest's user reads the job folder, which stays root's. The files of the serial ports are
# made before QEMU opens them as root.
chmod -R a+rX "$job"
: >"$work/console"
: >"$work/status"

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
timeout --kill-after=10 "$timeoutSeconds" "$emulator" \
    -nodefaults -no-user-config -no-reboot -display none \
    -accel "$accel" -cpu "$cpu" -smp "$cpus" -m "$memory" \
    -kernel "$kernelDir/vmlinux" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off 8250.nr_uarts=3" \
    -virtfs local,path="$job",mount_tag=job,security_model=none,readonly=on \
    "${shares[@]}" \
    -serial file:"$work/console" \
    -chardev stdio,id=output,signal=off -serial chardev:output \
    -serial file:"$work/status" \
    "${runAs[@]}" \
    </dev/null || status=$?

if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "the guest was stopped after $timeoutSeconds s" >&2
    exit 124
fi

# The guest writes the status as a number and a line feed; anything else counts as none.
exitStatus=$(head -c 5 "$work/status")
if ! [[ "$exitStatus" =~ ^[0-9]{1,3}$ ]] || [ "$exitStatus" -gt 255 ]; then
    echo "the guest ended without the command's exit status; its console said:" >&2
    tail -n 40 "$work/console" >&2
    exit 125
fi
exit "$exitStatus"
