# Shell functions for tests that run a real program window on a virtual X display, as a user
# would: source this file, then call them in order. Each failing check ends the test with 1.
#
# start_virtual_display <work folder>      starts Xvfb and exports DISPLAY
# wait_for_window <title> <seconds>        prints the id of the visible window with that title
# expect_inner_area <window> <w> <h>       the window's X window (its inner area) has that size
# expect_prompt_exit <limit ms> <cmd...>   the command exits with 0 within the limit
# expect_one_window <title> <window>       that window is the only visible one with the title
# close_and_expect_exit <tool> <window> <pid> <seconds>
#                                          asks the window to close; its program exits with 0

fail() { echo "FAIL: $*" >&2; exit 1; }

start_virtual_display() {
    local work=$1
    exec 3>"$work/display"
    # -noreset keeps the atoms below for the whole run.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
    virtual_display_pid=$!
    # Up to 30 s: under an emulated processor the server is slow to come up.
    for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
}

wait_for_window() {
    local title=$1 seconds=$2 deadline window=""
    deadline=$(( $(date +%s) + seconds ))
    # Only a mapped window counts: JUCE may build its window twice on the way up. A window that
    # goes while xdotool looks at it ends xdotool with an X error (BadWindow), so it looks again.
    while [ -z "$window" ] && [ "$(date +%s)" -lt "$deadline" ]; do
        window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] || sleep 0.2
    done
    [ -n "$window" ] || fail "no window titled '$title' appeared"
    echo "$window"
}

expect_inner_area() {
    local window=$1 expectedWidth=$2 expectedHeight=$3 geometry width height
    # Without a window manager a program's X window is its inner area. It may take a moment to
    # reach its final size.
    for _ in $(seq 50); do
        geometry=$(xwininfo -id "$window")
        width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
        height=$(awk '/Height:/ { print $2 }' <<<"$geometry")
        [ "$width" = "$expectedWidth" ] && [ "$height" = "$expectedHeight" ] && break
        sleep 0.2
    done
    [ "$width" = "$expectedWidth" ] && [ "$height" = "$expectedHeight" ] ||
        fail "inner area is ${width} x ${height}, expected ${expectedWidth} x ${expectedHeight}"
    echo "window $window: inner area ${width} x ${height}"
}

expect_prompt_exit() {
    local limitMs=$1 start status elapsedMs
    shift
    start=$(date +%s%N)
    timeout $(( limitMs / 1000 + 5 )) "$@" </dev/null >/dev/null 2>&1
    status=$?
    elapsedMs=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$status" = 0 ] || fail "'$*' exited with $status"
    [ "$elapsedMs" -lt "$limitMs" ] || fail "'$*' took ${elapsedMs} ms to exit"
    echo "exited with 0 after ${elapsedMs} ms: $*"
}

expect_one_window() {
    local title=$1 window=$2 windows
    windows=$(xdotool search --onlyvisible --name "^${title}\$")
    [ "$windows" = "$window" ] || fail "windows titled '$title': $(echo $windows)"
}

close_and_expect_exit() {
    local tool=$1 window=$2 pid=$3 seconds=$4 status
    "$tool" "$window" || fail "could not send the close request"
    for _ in $(seq $(( seconds * 10 ))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not exit within $seconds s of the close request"
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "the program exited with $status"
    echo "closed on request: exit status 0"
}
