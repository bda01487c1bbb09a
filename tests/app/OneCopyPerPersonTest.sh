#!/usr/bin/env bash
# The built program on Linux keeps one copy per person, not per machine: two users run it side
# by side, a second start by either shows nothing and ends, and neither a lock file left at
# a user's lock's place by another user nor a link planted there stops it or is followed.
# Another user keeping the first user's folder locked delays nothing. One user has a runtime
# folder of their own (XDG_RUNTIME_DIR), and a lock there and one beside the log; the other has
# none, and only the lock beside the log. A second start that sees the other environment (a
# terminal through su or ssh has no runtime folder) ends as well.
# Runs the program as two other users, so it needs root; without, it is skipped (exit 77).
# Usage: OneCopyPerPersonTest.sh <program>
set -uo pipefail
source "$(dirname "$0")/../support/window-checks.sh"

program=$1
title="Brenvo Footswitch Setup"
userA=65534
userB=65533

[ "$(id -u)" = 0 ] || { echo "needs root to run the program as two other users"; exit 77; }

work=$(mktemp -d)
pids=()
trap 'kill ${pids[*]} 2>/dev/null; kill $virtual_display_pid; rm -rf "$work"' EXIT
chmod 0755 "$work"

start_virtual_display "$work"

logFolderOf() { echo "$work/home-$1/.config/Brenvo"; }
runtimeOf() { echo "$work/run-$1"; }

# as USER [other]: the command that starts the program as that user, at home in a folder of its
# own; user B with a runtime folder, user A without, or the other way round when asked.
as() {
    local user=$1 runtime=(-u XDG_RUNTIME_DIR) withRuntime=$userB
    [ "${2:-}" = other ] && withRuntime=$userA
    [ "$user" = $withRuntime ] && runtime=(XDG_RUNTIME_DIR="$(runtimeOf $user)")
    asUser=(setpriv --reuid="$user" --regid="$user" --clear-groups
            env "${runtime[@]}" HOME="$work/home-$user" XDG_CONFIG_HOME="$work/home-$user/.config" "$program")
}

lockA=$(logFolderOf $userA)/FootswitchSetup.lock
lockB=$(runtimeOf $userB)/Brenvo/FootswitchSetup.lock

for user in $userA $userB; do
    mkdir -p "$(logFolderOf $user)"
    chown -R "$user:$user" "$work/home-$user"
done
mkdir -p "$(dirname "$lockB")" "$(runtimeOf $userA)"
for user in $userA $userB; do
    chown -R "$user:$user" "$(runtimeOf $user)"
    chmod 0700 "$(runtimeOf $user)"
done

# At A's lock's place, a link to a file of A's elsewhere; at B's, a lock file that root left
# there, which B can neither open nor change.
echo precious >"$work/home-$userA/victim"
chown "$userA:$userA" "$work/home-$userA/victim"
chmod 0644 "$work/home-$userA/victim"
ln -s "$work/home-$userA/victim" "$lockA"
touch "$lockB"
chmod 0644 "$lockB"

# User B keeps A's folder locked while A starts, twice.
setpriv --reuid=$userB --regid=$userB --clear-groups flock --no-fork "$(logFolderOf $userA)" sleep 600 &
pids+=($!)
for _ in $(seq 100); do
    flock -n "$(logFolderOf $userA)" true || break
    sleep 0.05
done
flock -n "$(logFolderOf $userA)" true && fail "user B's lock on A's folder was not taken"

as $userA
"${asUser[@]}" </dev/null >"$work/a.log" 2>&1 &
pids+=($!)
wait_for_window "$title" 30 >/dev/null || fail "user A's program showed no window while B kept A's folder locked"

as $userB
"${asUser[@]}" </dev/null >"$work/b.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
    [ "$(xdotool search --onlyvisible --name "^${title}\$" | wc -l)" = 2 ] && break
    sleep 0.1
done
windows=$(xdotool search --onlyvisible --name "^${title}\$" | sort)
[ "$(wc -l <<<"$windows")" = 2 ] || fail "the second user's program showed no window of its own"
echo "two users, two windows: $(echo $windows)"

for user in $userA $userB; do
    as $user
    expect_prompt_exit 5000 "${asUser[@]}"
    as $user other
    expect_prompt_exit 5000 "${asUser[@]}"
done
[ "$(xdotool search --onlyvisible --name "^${title}\$" | sort)" = "$windows" ] ||
    fail "a second start opened a window"
for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || fail "a first copy did not survive its user's second start"
done
grep -H "starting without" "$work/a.log" "$work/b.log" && fail "a copy started without one of its locks"

[ "$(cat "$work/home-$userA/victim")" = precious ] || fail "the linked file was changed"
[ "$(stat -c %a "$work/home-$userA/victim")" = 644 ] || fail "the linked file's mode was changed"
for lock in "$lockA:$userA" "$lockB:$userB" "$(logFolderOf $userB)/FootswitchSetup.lock:$userB"; do
    user=${lock##*:}
    lock=${lock%:*}
    [ -f "$lock" ] && [ ! -L "$lock" ] || fail "user $user's lock is not a plain file"
    [ "$(stat -c '%u %a' "$lock")" = "$user 600" ] ||
        fail "user $user's lock is $(stat -c 'owned by %u, mode %a' "$lock")"
done
echo "each lock a plain file of its user's, mode 600, B's in the runtime folder and beside the log; the linked file untouched"
