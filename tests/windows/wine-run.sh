# What the runs of the Windows programs under Wine share; sourced after
# tests/support/window-checks.sh. start_wine checks that the program and Wine are there, makes a
# throw-away Wine prefix and home in a folder of the run's own ($work), starts a virtual display
# and sets the prefix up; stop_wine, for the run's clean-up, ends that prefix's Wine server and
# no other, so that a person's own Wine is never stopped, and the display, and removes the folder.

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
work=""
virtual_display_pid=""

# start_wine PROGRAM [DLLS]: DLLS, separated by commas, are left out besides those below.
start_wine() {
    local program=$1 dlls=${2:-}
    [ -f "$program" ] || fail "$program not found (scripts/build-windows.sh builds it)"
    [ -x "$wine" ] || fail "$wine not found (scripts/build-windows.sh installs it)"

    work=$(mktemp -d)
    # Wine stays quiet, offers no Mono or Gecko download (nothing waits for an answer or the
    # network) and adds no desktop menu entries.
    export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe${dlls:+,$dlls}=d"
    mkdir -p "$HOME"

    start_virtual_display "$work"

    timeout 180 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
        fail "could not set up the Wine prefix: $(tail -n 5 "$work/wineboot.log")"
}

stop_wine() {
    [ -n "$work" ] && WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null
    [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
}
