#!/bin/busybox sh
# The first process of the guest that scripts/run-in-guest.sh boots: mounts the host's root
# read-only under a memory overlay, loads the sequencer, runs the job's command as root and
# powers off. There is no udev: devtmpfs gives the device nodes.
/bin/busybox --install -s /bin
export PATH=/bin

mkdir -p /proc /sys /dev /host /job /overlay /newroot
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

while read -r module; do
    insmod "/modules/$module"
done </modules/order

options=trans=virtio,version=9p2000.L,msize=512000
mount -t 9p -o "$options,ro,cache=loose" hostroot /host
mount -t 9p -o "$options" job /job
mount -t tmpfs -o mode=0755 tmpfs /overlay
mkdir -p /overlay/upper /overlay/work
mount -t overlay -o lowerdir=/host,upperdir=/overlay/upper,workdir=/overlay/work overlay /newroot

mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t tmpfs tmpfs /newroot/run
if [ -s /job/writable ]; then
    writable=$(cat /job/writable)
    mkdir -p "/newroot$writable"
    mount -t 9p -o "$options" writable "/newroot$writable"
fi
cp /job/command /newroot/run/guest-command

# Raw, so that the output arrives as the command wrote it.
stty -F /dev/ttyS1 raw -echo
status=125
if chroot /newroot /sbin/modprobe -a $(cat /job/modules) >/dev/ttyS1 2>&1; then
    chroot /newroot /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash /run/guest-command </dev/null >/dev/ttyS1 2>&1
    status=$?
fi

echo "$status" >/job/status
sync
poweroff -f
