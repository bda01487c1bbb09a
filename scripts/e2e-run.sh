#!/usr/bin/env bash
# One end-to-end run of scripts/test-e2e.sh: a script of tests/e2e in a guest of its own
# (scripts/run-in-guest.sh), its output shown and kept in RESULTS/NAME/output.txt.
#
# Run as root, the emulator runs as an unprivileged user, and root writes and reads no file in a
# folder that user can write: RESULTS/NAME is root's alone, and the guest writes only into
# RESULTS/NAME/guest, made new for it. Before anything else, the run checks that everything in
# that folder is the emulator's user's, and everything else in RESULTS/NAME root's.
#
# Usage: e2e-run.sh BUILD RESULTS NAME SCRIPT [ARG...]
#   BUILD    the build folder, which the guest reads
#   RESULTS  the folder of the runs' results, in which NAME must not exist yet
#   SCRIPT   the script in tests/e2e, run in the guest with BUILD, RESULTS/NAME/guest and ARG...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

[ $# -ge 4 ] || { echo "usage: $0 BUILD RESULTS NAME SCRIPT [ARG...]" >&2; exit 2; }
build=$1
folder=$2/$3
script=$4
shift 4

mkdir -m 0755 "$folder"
# Run as root, the guest's folder is made by run-in-guest.sh; else it is this user's own.
[ "$(id -u)" = 0 ] || mkdir "$folder/guest"

# written_by_guest_user: run as root, whether everything in the guest's folder, the folder
# included, is the emulator's user's, and everything else in the run's folder root's.
written_by_guest_user() {
    [ "$(id -u)" = 0 ] || return 0
    local expected others
    expected=$(id -u "${GUEST_USER:-nobody}")
    [ -d "$folder/guest" ] && [ ! -L "$folder/guest" ] || { echo "FAIL: the guest had no folder"; return 1; }
    others=$(find "$folder/guest" ! -uid "$expected" -printf '%U %P\n')
    others+=$(find "$folder" -path "$folder/guest" -prune -o ! -uid 0 -printf '%U %P\n')
    [ -z "$others" ] && return 0
    echo "FAIL: in $folder, owned by others than the emulator's user $expected in guest/ and root elsewhere:"
    echo "$others" | head -n 20
    return 1
}

status=0
GUEST_SHARED=$build GUEST_WRITABLE=$folder/guest "$root/scripts/run-in-guest.sh" \
    bash "$root/tests/e2e/$script" "$build" "$folder/guest" "$@" 2>&1 |
    tee "$folder/output.txt" || status=$?
written_by_guest_user || exit 1
exit "$status"
