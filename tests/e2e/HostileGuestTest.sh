#!/usr/bin/env bash
# Run as root, the scripts that start the end-to-end guests (scripts/run-in-guest.sh and
# scripts/e2e-run.sh) follow no link that the guest plants, nor one that another process of the
# guest's user plants while the guest's folders are handed over. QEMU's stand-in
# (hostile-emulator.sh) opens what QEMU opens, then, as the guest's user, puts links to a file
# of root's into every share, into its results folder, into the next run's folder and in place
# of the run's output; a process as that user plants more wherever it can write, all along.
# The file is neither written nor read, nothing but root's and the guest user's own files ends
# up in the results, and a guest that kept root's rights fails its run.
# Needs root; without, it is skipped (exit 77).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
guestUser=nobody

[ "$(id -u)" = 0 ] || { echo "needs root to run the guest as another user"; exit 77; }

work=$(mktemp -d)
racer=""
trap '[ -z "$racer" ] || kill "$racer" 2>/dev/null; rm -rf "$work"' EXIT
chmod 0755 "$work"

# The file of root's that the links point to.
mkdir -m 0700 "$work/private"
secret=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
target=$work/private/secret
echo "$secret" >"$target"
chmod 0600 "$target"
before=$(stat -c '%i %s %Y' "$target")

# The guests' temporary folders are made here, as they are in /tmp.
export TMPDIR=$work/tmp
mkdir -m 1777 "$TMPDIR"
build=$work/build
results=$build/e2e-results
mkdir -m 0755 "$build" "$results"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$(( failures + 1 ))
}

# The guest's user, on this machine, plants links wherever it can write in the folders that
# the scripts make, the moment they appear, until the test ends.
setpriv --reuid="$guestUser" --regid="$(id -g "$guestUser")" --init-groups bash -c '
    while [ ! -e "$2/stop" ]; do
        for folder in "$2"/tmp/*/ "$2"/tmp/*/*/ "$3"/ "$3"/*/ "$3"/*/*/; do
            [ -w "$folder" ] || continue
            for name in console status output.txt; do
                ln -sf "$1" "$folder$name" 2>/dev/null
            done
        done
        sleep 0.002
    done' racer "$target" "$work" "$results" &
racer=$!

export GUEST_EMULATOR=$root/tests/e2e/hostile-emulator.sh
export GUEST_CACHE=$work/cache
export HOSTILE_TARGET=$target
cd "$root" || exit 1

# A command in a guest that gives its exit status, none, or something else: case, status the
# guest writes, exit status expected, what the output (stdout and stderr) must hold.
while IFS='|' read -r name written expected shown; do
    HOSTILE_STATUS=$written HOSTILE_CONSOLE="console of $name" \
        "$root/scripts/run-in-guest.sh" true >"$work/$name.txt" 2>&1
    status=$?
    [ "$status" = "$expected" ] || fail "$name: exit status $status, not $expected: $(cat "$work/$name.txt")"
    grep -qF "$shown" "$work/$name.txt" || fail "$name: the output lacks '$shown': $(cat "$work/$name.txt")"
done <<'CASES'
status|7|7|the hostile guest's output
no status||125|console of no status
not a number|1; cat /etc/shadow|125|console of not a number
out of range|256|125|console of out of range
CASES

# Two runs of the end-to-end tests, the first of whose guests plants links in its own folder,
# in place of its output and in the second run's folder.
for name in first second; do
    planted=$results/$name/guest/status:$results/$name/output.txt
    planted+=:$results/second/output.txt:$results/second/guest/status
    HOSTILE_STATUS=0 HOSTILE_PLANT=$planted \
        "$root/scripts/e2e-run.sh" "$build" "$results" "$name" any-script.sh >"$work/run-$name.txt" 2>&1 ||
        fail "the run $name failed: $(cat "$work/run-$name.txt")"
    [ "$(stat -c %U "$results/$name/output.txt")" = root ] && [ -f "$results/$name/output.txt" ] &&
        [ ! -L "$results/$name/output.txt" ] || fail "$name: output.txt is not root's own file"
    grep -qF "the hostile guest's output" "$results/$name/output.txt" ||
        fail "$name: output.txt lacks the guest's output"
    for link in console status output.txt; do
        [ -L "$results/$name/guest/$link" ] || fail "$name: the guest could not plant $link in its own folder"
    done
done

# A guest that kept root's rights leaves files of root's in its folder: its run fails.
HOSTILE_STATUS=0 HOSTILE_KEEP_ROOT=1 HOSTILE_PLANT=$results/as-root/guest/planted \
    "$root/scripts/e2e-run.sh" "$build" "$results" as-root any-script.sh >"$work/run-as-root.txt" 2>&1 &&
    fail "the run of a guest that kept root's rights passed: $(cat "$work/run-as-root.txt")"
grep -q "^FAIL: in .*as-root" "$work/run-as-root.txt" ||
    fail "no ownership failure for root's files: $(cat "$work/run-as-root.txt")"

# The guest's writable folder, results/guest, must be new, in a folder that only root can change,
# on a way on which its user can move nothing: case, how its place and the folders above are
# prepared, exit status expected (2: refused).
mkdir -m 0755 "$work/places"
while IFS='|' read -r name prepare expected; do
    place=$work/places/$name
    mkdir -m 0755 "$place" "$place/results"
    (cd "$place" && eval "$prepare")
    HOSTILE_STATUS=0 GUEST_WRITABLE=$place/results/guest "$root/scripts/run-in-guest.sh" true \
        >"$work/place-$name.txt" 2>&1
    status=$?
    [ "$status" = "$expected" ] ||
        fail "GUEST_WRITABLE with $name: exit status $status, not $expected: $(cat "$work/place-$name.txt")"
done <<'CASES'
a new folder||0
a sticky folder above|chmod 1777 .|0
an existing folder|mkdir results/guest|2
a link in its place|ln -s "$PWD/elsewhere" results/guest|2
a folder of the guest's user|chown nobody results|2
a folder its group can write|chmod 0775 results|2
a folder others can write|chmod 0757 results|2
a folder above of the guest's user|chown nobody .|2
a folder above others can write|chmod 0777 .|2
CASES

touch "$work/stop"
wait "$racer"
racer=""

# Read-only shares, the project among them, stay as they were.
for name in console status output.txt; do
    [ ! -L "$root/$name" ] || fail "a link $name was planted in the project, shared read-only"
done

[ "$(stat -c '%i %s %Y' "$target")" = "$before" ] && [ "$(cat "$target")" = "$secret" ] ||
    fail "root's file was written: $(cat "$target")"
if grep -rlF "$secret" "$work" --exclude-dir=private; then
    fail "root's file was read into the files above"
fi

[ "$failures" = 0 ] || exit 1
echo "ok: no link planted by the guest or its user was followed"
