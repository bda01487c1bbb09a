#!/usr/bin/env bash
# Measures what the open window costs while it sits there: the real program in its notice view
# and in its status view ("Plug in your footswitch", LEDs breathing), beside the bare JUCE window
# that repaints at 30 Hz. The three run at the same time, each on its own virtual display, so
# that they share whatever else the machine is doing.
#
# Usage: measure-windows.sh <program> <bare window> <seconds> <rounds>
# Prints one line per window and round:
#   <round> <window> <CPU s per s> <peak memory KiB> <its X server's CPU s per s>
set -euo pipefail

program=$1
bareWindow=$2
seconds=$3
rounds=$4

work=$(mktemp -d)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "measure-windows: $*" >&2; exit 1; }

ticksPerSecond=$(getconf CLK_TCK)

# User and system CPU ticks of a process, all its threads together.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat") || fail "process $1 has gone"
    # Fields after the command name, which is in brackets and may hold blanks.
    read -r -a fields <<<"${stat##*) }"
    echo $(( fields[11] + fields[12] ))
}

peak_memory_kib() {
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"
}

now_ns() { date +%s%N; }

# Starts Xvfb; prints its pid and display number.
start_display() {
    local name=$1
    exec {fd}>"$work/$name.display"
    Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>"$work/$name.xvfb.log" &
    local pid=$!
    exec {fd}>&-
    for _ in $(seq 100); do [ -s "$work/$name.display" ] && break; sleep 0.1; done
    [ -s "$work/$name.display" ] || fail "Xvfb did not start"
    echo "$pid $(cat "$work/$name.display")"
}

# Runs a window program on a display with its own home and its own /var/tmp, so that its
# single-instance lock and its log stay apart from any other copy on this machine.
start_window() {
    local display=$1 executable=$2 name=$3 isolate=(unshare --mount --propagation private)
    mkdir -p "$work/$name.home"
    [ "$(id -u)" = 0 ] || isolate=(unshare --user --map-root-user --mount --propagation private)
    DISPLAY=":$display" HOME="$work/$name.home" XDG_CONFIG_HOME="$work/$name.home/.config" \
        "${isolate[@]}" sh -c 'mount -t tmpfs tmpfs /var/tmp && exec "$0"' "$executable" \
        </dev/null >"$work/$name.log" 2>&1 &
    echo $!
}

wait_for_window() {
    local display=$1 title=$2 window
    window=$(DISPLAY=":$display" timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1)
    [ -n "$window" ] || fail "no window titled '$title' appeared"
    echo "$window"
}

thread_count() {
    awk '/^Threads:/ { print $2 }' "/proc/$1/status"
}

for round in $(seq "$rounds"); do
    read -r noticeX noticeDisplay < <(start_display notice)
    read -r statusX statusDisplay < <(start_display status)
    read -r bareX bareDisplay < <(start_display bare)
    pids=("$noticeX" "$statusX" "$bareX")

    notice=$(start_window "$noticeDisplay" "$program" notice)
    status=$(start_window "$statusDisplay" "$program" status)
    bare=$(start_window "$bareDisplay" "$bareWindow" bare)
    pids+=("$notice" "$status" "$bare")

    wait_for_window "$noticeDisplay" "Brenvo Footswitch Setup" >/dev/null
    statusWindow=$(wait_for_window "$statusDisplay" "Brenvo Footswitch Setup")
    wait_for_window "$bareDisplay" "Bare Window" >/dev/null

    # Without a window manager the X window is the inner area: the button's centre is at
    # (140 + 140, 418 + 22). The click starts the engine's thread, one more than the notice has.
    sleep 1
    noticeThreads=$(thread_count "$notice")
    DISPLAY=":$statusDisplay" xdotool mousemove --window "$statusWindow" 280 440 click 1
    for _ in $(seq 50); do [ "$(thread_count "$status")" -gt "$noticeThreads" ] && break; sleep 0.1; done
    [ "$(thread_count "$status")" -gt "$noticeThreads" ] || fail "the continue button did not start setup"

    # Let start-up work and the first frames pass.
    sleep 2

    processes=("$notice" "$status" "$bare" "$noticeX" "$statusX" "$bareX")
    start=()
    for pid in "${processes[@]}"; do start+=("$(cpu_ticks "$pid")"); done
    startNs=$(now_ns)

    sleep "$seconds"

    end=()
    for pid in "${processes[@]}"; do end+=("$(cpu_ticks "$pid")"); done
    endNs=$(now_ns)

    names=(program_notice program_status bare_window)
    for i in 0 1 2; do
        awk -v r="$round" -v n="${names[$i]}" -v t0="${start[$i]}" -v t1="${end[$i]}" \
            -v x0="${start[$((i + 3))]}" -v x1="${end[$((i + 3))]}" -v hz="$ticksPerSecond" \
            -v ns="$(( endNs - startNs ))" -v hwm="$(peak_memory_kib "${processes[$i]}")" \
            'BEGIN { s = ns / 1e9; printf "%d %s %.4f %d %.4f\n", r, n, (t1 - t0) / hz / s, hwm, (x1 - x0) / hz / s }'
    done

    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
done
