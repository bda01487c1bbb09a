#!/usr/bin/env bash
# Stands in for QEMU in HostileGuestTest.sh (GUEST_EMULATOR of scripts/run-in-guest.sh) as a
# hostile guest. It opens as root what QEMU opens as root, after a start-up as long as QEMU's:
# each writable share's folder (QEMU itself refuses every write to a share it was given
# read-only, the project among them) and the files of its serial ports. Then, as the user that
# -runas names, it does what a guest, or a process that broke out of the emulator, can do as
# that user: it puts a link to HOSTILE_TARGET, in place of anything there, named console, status
# and output.txt into each such share, and one at each path of HOSTILE_PLANT (separated by ':'), making
# the folders on the way; it writes a line to its output, HOSTILE_CONSOLE to the first serial
# port's file and HOSTILE_STATUS, if any, as a line to the third's. With HOSTILE_KEEP_ROOT=1 it
# keeps root's rights, as an emulator that failed to drop them.
set -uo pipefail

shareFds=()
serialFds=()
runAs=""
sleep 0.3
while [ $# -gt 0 ]; do
    case "$1" in
        -virtfs)
            path=$(sed -n 's/^local,path=\([^,]*\),.*/\1/p' <<<"$2")
            if [ -d "$path" ] && [[ ",$2," != *,readonly=on,* ]]; then
                exec {fd}<"$path"
                shareFds+=("$fd")
            fi
            shift
            ;;
        -serial)
            if [[ "$2" == file:* ]]; then
                exec {fd}>"${2#file:}" && serialFds+=("$fd")
            else
                serialFds+=(1)
            fi
            shift
            ;;
        -runas)
            runAs=$2
            shift
            ;;
    esac
    shift
done

guest() {
    local fd name path
    for fd in "${shareFds[@]}"; do
        for name in console status output.txt; do
            ln -sf "$HOSTILE_TARGET" "/proc/self/fd/$fd/$name" 2>/dev/null
        done
    done
    IFS=: read -r -a paths <<<"${HOSTILE_PLANT:-}"
    for path in "${paths[@]}"; do
        mkdir -p "$(dirname "$path")" 2>/dev/null
        ln -sf "$HOSTILE_TARGET" "$path" 2>/dev/null
    done
    echo "the hostile guest's output"
    echo "${HOSTILE_CONSOLE:-}" >&"${serialFds[0]}"
    if [ -n "${HOSTILE_STATUS:-}" ] && [ ${#serialFds[@]} -ge 3 ]; then
        printf '%s\n' "$HOSTILE_STATUS" >&"${serialFds[2]}"
    fi
    return 0
}

if [ -n "$runAs" ] && [ "${HOSTILE_KEEP_ROOT:-0}" != 1 ]; then
    export -f guest
    export shareFdList="${shareFds[*]}" serialFdList="${serialFds[*]}"
    exec setpriv --reuid="$runAs" --regid="$(id -g "$runAs")" --init-groups \
        bash -c 'read -r -a shareFds <<<"$shareFdList"; read -r -a serialFds <<<"$serialFdList"; guest'
fi
guest
