#!/bin/busybox sh
# The first process of the guest that scripts/run-in-guest.sh boots: builds a root in memory
# from the shares listed in the job folder (read-only ones under a memory overlay), loads the
# sequencer, runs the job's command as root, writes its exit status to the third serial port and
# powers off. There is no udev: devtmpfs gives the device nodes.
/bin/busybox --install -s /bin
export PATH=/bin

mkdir -p /proc /sys /dev /job /shares /overlay /newroot
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

while read -r module; do
    insmod "/modules/$module"
done </modules/order

options=trans=virtio,version=9p2000.L,msize=512000
mount -t 9p -o "$options,ro" job /job
mount -t tmpfs -o mode=0755 tmpfs /overlay
mount -t tmpfs -o mode=0755 tmpfs /newroot

# Parents come before what lies in them, so every mount point exists when its turn comes.
while read -r kind tag path; do
    target=/newroot$path
    case "$kind" in
        link)
            ln -s "$tag" "$target"
            ;;
        overlay)
            mkdir -p "/shares/$tag" "/overlay/$tag/upper" "/overlay/$tag/work" "$target"
            mount -t 9p -o "$options,ro,cache=loose" "$tag" "/shares/$tag"
            mount -t overlay -o "lowerdir=/shares/$tag,upperdir=/overlay/$tag/upper,workdir=/overlay/$tag/work" \
                overlay "$target"
            ;;
        ro)
            mkdir -p "$target"
            mount -t 9p -o "$options,ro,cache=loose" "$tag" "$target"
            ;;
        rw)
            mkdir -p "$target"
            mount -t 9p -o "$options" "$tag" "$target"
            ;;
        tmpfs)
            mkdir -p "$target"
            mount -t tmpfs -o mode=0755 tmpfs "$target"
            ;;
    esac
done </job/mounts

cp -a /job/etc /newroot/etc
mkdir -p /newroot/proc /newroot/sys /newroot/dev /newroot/run /newroot/tmp /newroot/var/tmp \
    /newroot/var/lib /newroot/var/cache /newroot/var/log /newroot/root
chmod 1777 /newroot/tmp /newroot/var/tmp
chmod 0700 /newroot/root
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t tmpfs tmpfs /newroot/run
cp /job/command /newroot/run/guest-command

# Raw, so that the output and the status arrive as written.
stty -F /dev/ttyS1 raw -echo
stty -F /dev/ttyS2 raw -echo
status=125
if chroot /newroot /sbin/modprobe -a $(cat /job/modules) >/dev/ttyS1 2>&1; then
    chroot /newroot /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash /run/guest-command </dev/null >/dev/ttyS1 2>&1
    status=$?
fi

sync
# Closing the port waits until the status has gone out.
echo "$status" >/dev/ttyS2
poweroff -f
