# What the end-to-end runs share. They run as root inside the guest (scripts/run-in-guest.sh),
# where the sequencer is the kernel's and nothing of it outlives the run. Each run sources this
# file after setting `build` (the build folder), `results` (a folder the guest may write to)
# and, to check what was written, `reference` (WriteReferenceFiles' folder).
#
# The footswitch is a USB-MIDI device, as a person's is: a USB gadget that the simulated
# footswitch binds to one of the kernel's emulated USB device controllers (dummy_hcd), which the
# kernel's USB audio driver on the emulated host side makes a sound card and a sequencer client
# of. Runs that need what only a sequencer client can do use one in its place (plug_in_client).
#
# The ground truth is the program's log and the footswitch's own record and memory. The screen
# is checked only where no text needs reading: the colour of LED A and, for "Plug in your
# footswitch", the status texts' pixels compared with those seen before the footswitch came.
# What the texts say is read where a run starts an accessibility bus of its own beside the
# program (start_accessibility_bus), as a screen reader reads it there.

# What starts the program, and where it logs; a run may change both before start_program.
programCommand=("$build/FootswitchSetup_artefacts/Release/FootswitchSetup")
footswitchTool=$build/tests/e2e/AlsaFootswitch
pixelTool=$build/tests/e2e/WindowPixels
title="Brenvo Footswitch Setup"
# The footswitch's port: its product, and " MIDI 1" as the USB audio driver names a first port.
# A run may change it before plug_in for a footswitch of another name.
portName="Brenvo Footswitch MIDI 1"
probeText=f0003245000000407ff7   # as the footswitch's record holds it

# LED A's centre in the window, and the colours it shows (background: the notice is up).
ledX=137
ledY=134
green=4CC38A
red=E5484D
background=17181B

# The status title and detail: (28, 320, 504, 34) and (48, 354, 464, 48).
statusTexts="28 320 504 82"

work=$(mktemp -d)
export HOME=$work/home
logFile=$HOME/.config/Brenvo/FootswitchSetup.log
mkdir -p "$HOME" "$results"

# The shared display start; this file's own fail(), defined below, takes over from its fail().
source "$(dirname "${BASH_SOURCE[0]}")/../support/window-checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/accessibility-bus.sh"

xvfb=""
app=""
footswitch=""
window=""
reader=""

finish() {
    for process in $reader $footswitch $app $accessibilityServices $xvfb; do
        kill "$process" 2>/dev/null || true
    done
    cp "$logFile" "$results/FootswitchSetup.log" 2>/dev/null || true
    cp "$work/app.log" "$results/program-output.txt" 2>/dev/null || true
}
trap finish EXIT

fail() {
    echo "FAIL: $*"
    if [ -n "$window" ]; then
        import -window "$window" "$results/at-failure.png" 2>/dev/null || true
    fi
    if [ -f "$logFile" ]; then
        sed 's/^/  log: /' "$logFile"
    fi
    exit 1
}

ok() {
    echo "ok: $*"
}

elapsed() {
    echo $(( ($(date +%s%N) - runStart) / 1000000 ))
}
runStart=$(date +%s%N)

#==============================================================================
start_display() {
    start_virtual_display "$work"
    xvfb=$virtual_display_pid
}

find_window() {
    for _ in $(seq 240); do
        window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && return 0
        sleep 0.5
    done
    fail "no window titled '$title' appeared"
}

# Starts the program as a user does, up to its notice.
start_program() {
    "${programCommand[@]}" </dev/null >"$work/app.log" 2>&1 &
    app=$!
    # JUCE may build its window twice, so the first one found may be going: then look again.
    for _ in $(seq 3); do
        find_window
        wait_for_led "$background" 30 && break
        window=""
    done
    [ -n "$window" ] || fail "no window titled '$title' showed the notice"
    ok "window $window up after $(elapsed) ms"
}

# The continue button is at (140, 418, 280, 44): its centre.
click_button() {
    xdotool mousemove --window "$window" 280 440 click 1
}

click_continue() {
    click_button
    wait_for_led_not "$background" 30 || fail "the status view did not replace the notice"
    ok "continue clicked; the status view is up"
}

# A display, the program on it, and its notice clicked away.
open_status_view() {
    start_display
    start_program
    click_continue
}

#==============================================================================
# A desktop where a screen reader runs: a session bus of the run's own, the accessibility bus
# that it gives the address of, and the registry on it, where the screen reader finds programs.
# A program started after this (start_program) joins it.
start_accessibility_bus() {
    local address
    dbus-daemon --session --nofork --print-address=3 3>"$work/session-bus" 2>"$work/session-bus.log" &
    accessibilityServices+=" $!"
    for _ in $(seq 300); do
        [ -s "$work/session-bus" ] && break
        sleep 0.1
    done
    [ -s "$work/session-bus" ] || fail "the session bus did not start: $(cat "$work/session-bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/session-bus")
    export DBUS_SESSION_BUS_ADDRESS

    start_accessibility_services "$work"
    ok "accessibility bus and its registry up after $(elapsed) ms"
}

# Reads the window on the accessibility bus as a screen reader does (ScreenReaderProgress.py)
# from now until the outcome of the setup that follows: started once the window is up.
start_progress_reader() {
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/ScreenReaderProgress.py" >"$work/reader.log" 2>&1 &
    reader=$!
    # Up to two minutes: on a busy machine an emulated guest takes its time to start Python.
    for _ in $(seq 1200); do
        grep -qx listening "$work/reader.log" && break
        kill -0 "$reader" 2>/dev/null || break
        sleep 0.1
    done
    grep -qx listening "$work/reader.log" || fail "the screen reader did not find the window: $(cat "$work/reader.log")"
    ok "a screen reader found the window on the accessibility bus at $(elapsed) ms"
}

# check_progress_read SECONDS: waits that long at most for the reader to hear the outcome and
# end; shows and keeps what it read.
check_progress_read() {
    local status=0 ended=false
    for _ in $(seq $(( $1 * 10 ))); do
        kill -0 "$reader" 2>/dev/null || { ended=true; break; }
        sleep 0.1
    done
    $ended || kill "$reader"
    wait "$reader" || status=$?
    reader=""
    cp "$work/reader.log" "$results/screen-reader.txt"
    sed 's/^/  screen reader: /' "$work/reader.log"
    $ended || fail "the screen reader heard no outcome within $1 s of the log's"
    [ "$status" = 0 ] || fail "the screen reader's checks failed (exit status $status)"
    ok "a screen reader read the progress go up and then the outcome"
}

#==============================================================================
screenshot() {
    import -window "$window" "$results/$1.png" || fail "could not take the screenshot $1"
}

led() {
    "$pixelTool" "$window" "$ledX" "$ledY"
}

wait_for_led() {
    "$pixelTool" --until "$1" --timeout "$2" "$window" "$ledX" "$ledY" >/dev/null
}

wait_for_led_not() {
    "$pixelTool" --until-not "$1" --timeout "$2" "$window" "$ledX" "$ledY" >/dev/null
}

# A checksum of the status texts' pixels.
status_texts() {
    "$pixelTool" "$window" $statusTexts
}

wait_for_status_texts() {
    "$pixelTool" --until "$1" --timeout "$2" "$window" $statusTexts >/dev/null
}

#==============================================================================
# The log's messages, without time stamps, one a line.
log_messages() {
    [ -f "$logFile" ] || return 0
    sed 's/^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]  //; s/\r$//' "$logFile"
}

# Passes when the log's messages are exactly $1; $2 says what that means.
check_log_messages() {
    [ "$(log_messages)" = "$1" ] || fail "the log holds: $(log_messages)"
    ok "log: $2"
}

wait_for_log_lines() {
    local count=$1 seconds=$2
    for _ in $(seq $(( seconds * 10 ))); do
        [ "$(log_messages | wc -l)" -ge "$count" ] && return 0
        sleep 0.1
    done
    return 1
}

# Every line time-stamped, two spaces before the message, and ended with CR LF.
check_log_format() {
    local lines stamped
    lines=$(wc -l <"$logFile")
    stamped=$(grep -c $'^[0-9]\\{4\\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]  [^ ].*\r$' "$logFile" || true)
    [ "$lines" = "$stamped" ] || fail "$(( lines - stamped )) of $lines log lines lack the time stamp or CR LF"
}

#==============================================================================
port_listed() {
    [[ "$(aconnect -o)" == *"'$portName'"* ]]
}

# client_of PORT: the number of the sequencer client whose port PORT is.
client_of() {
    aconnect -o | awk -v port="'$1'" '
        /^client / { client = $2; sub(":", "", client) }
        index($0, port) { print client; exit }'
}

# What is connected to or from the footswitch's port, one line each.
port_connections() {
    aconnect -l | awk -v port="'$portName'" '
        /^client / { inPort = 0 }
        /^    [0-9]+ '"'"'/ { inPort = index($0, port) > 0 }
        inPort && /Connect/ { print }'
}

# Once its outcome is shown, the program holds none of the footswitch's ports, so that other
# music software can have them: nothing is connected to its port while it is still plugged in.
check_released() {
    local connections=""
    for _ in $(seq 50); do
        connections=$(port_connections)
        [ -z "$connections" ] && break
        sleep 0.1
    done
    [ -z "$connections" ] || fail "the program still holds '$portName': $connections"
    ok "'$portName' is released while it is plugged in"
}

#==============================================================================
# The USB footswitches: two sockets, each an emulated USB device controller with a gadget made
# for it in configfs, plugged in as the simulated footswitch binds it.
usbSockets=2
gadgets=/sys/kernel/config/usb_gadget
declare -A gadgetOf=() portOf=() logOf=()

usb_ready() {
    [ -d /sys/class/udc/dummy_udc.0 ] && return 0
    modprobe dummy_hcd num=$usbSockets && modprobe -a libcomposite usb_f_midi snd-usb-audio snd-seq-midi ||
        fail "cannot load the USB gadget and USB audio modules"
    mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config ||
        fail "cannot mount configfs"
}

# make_gadget SOCKET PRODUCT: the gadget for that socket, a footswitch named PRODUCT with one
# MIDI function of one port each way, whose own sound card has a fixed index; prints its folder.
make_gadget() {
    local socket=$1 product=$2 gadget=$gadgets/footswitch$1
    if [ ! -d "$gadget" ]; then
        mkdir -p "$gadget/strings/0x409" "$gadget/functions/midi.usb0" "$gadget/configs/c.1"
        echo 0x1209 >"$gadget/idVendor"    # pid.codes, whose product 0001 is for tests
        echo 0x0001 >"$gadget/idProduct"
        echo Brenvo >"$gadget/strings/0x409/manufacturer"
        echo "FS$socket" >"$gadget/strings/0x409/serialnumber"
        echo $(( 8 + socket )) >"$gadget/functions/midi.usb0/index"
        echo 1 >"$gadget/functions/midi.usb0/in_ports"
        echo 1 >"$gadget/functions/midi.usb0/out_ports"
        ln -s "$gadget/functions/midi.usb0" "$gadget/configs/c.1/"
    fi
    printf '%s\n' "$product" >"$gadget/strings/0x409/product"
    echo "$gadget"
}

free_socket() {
    local socket
    for socket in $(seq 0 $(( usbSockets - 1 ))); do
        if [ ! -e "$gadgets/footswitch$socket/UDC" ] || [ -z "$(cat "$gadgets/footswitch$socket/UDC")" ]; then
            echo "$socket"
            return 0
        fi
    done
    return 1
}

# Plugs in a USB footswitch named after portName: plug_in NAME [fault option...]. Its record
# goes to NAME-record.txt; its memory is kept in memory.txt between plug-ins (another with
# --memory). Notes how long after the bind the computer's side listed its port
# (listedAfterBind, ms).
plug_in() {
    start_footswitch "$@"
    wait_until_listed
    ok "USB footswitch plugged in ($1) at $(elapsed) ms; its port listed $listedAfterBind ms after the bind"
}

# The first half of plug_in: the footswitch binds its gadget while this goes on.
start_footswitch() {
    local name=$1 socket gadget
    shift
    usb_ready
    socket=$(free_socket) || fail "no free USB socket for $name"
    gadget=$(make_gadget "$socket" "${portName% MIDI 1}")
    record=$results/$name-record.txt
    "$footswitchTool" --usb-gadget "$gadget" --udc "dummy_udc.$socket" \
        --memory "$results/memory.txt" --record "$record" "$@" >"$work/footswitch-$name.log" 2>&1 &
    footswitch=$!
    gadgetOf[$footswitch]=$gadget
    portOf[$footswitch]=$portName
    logOf[$footswitch]=$work/footswitch-$name.log
    # Until its gadget is bound, free_socket would offer the same socket to the next plug-in.
    for _ in $(seq 500); do
        [ -n "$(cat "$gadget/UDC")" ] && break
        kill -0 "$footswitch" 2>/dev/null || break
        sleep 0.01
    done
    [ -n "$(cat "$gadget/UDC")" ] || fail "the footswitch did not plug in: $(cat "${logOf[$footswitch]}")"
    boundAt=$(date +%s%N)
}

# The second half: waits until the computer's side lists the port of the footswitch started
# last. The gadget's own side, whose card no computer would show, must have no client.
wait_until_listed() {
    local gadgetCard
    for _ in $(seq 1000); do
        port_listed && break
        kill -0 "$footswitch" 2>/dev/null || break
        sleep 0.01
    done
    port_listed || fail "the footswitch's port did not appear: $(cat "${logOf[$footswitch]}")"
    listedAfterBind=$(( ($(date +%s%N) - boundAt) / 1000000 ))
    gadgetCard=$(cat "${gadgetOf[$footswitch]}/functions/midi.usb0/index")
    [[ "$(aconnect -l)" != *"card=$gadgetCard]"* ]] ||
        fail "the gadget's own card $gadgetCard has a sequencer client: $(aconnect -l)"
}

# The first message that reached the footswitch, in ms after the computer's side listed its
# port: the record counts from the bind.
probed_after_listed() {
    awk -v listed="$listedAfterBind" '$2 == "in" { printf "%d\n", $1 - listed; exit }' "$record"
}

# Plugs in a footswitch that is a client of the sequencer, for what only a client can do: its
# port comes at an exact moment, and it can send its replies at any pace.
plug_in_client() {
    local name=$1
    shift
    record=$results/$name-record.txt
    "$footswitchTool" --name "${portName% MIDI 1}" --memory "$results/memory.txt" --record "$record" "$@" \
        >"$work/footswitch.log" 2>&1 &
    footswitch=$!
    for _ in $(seq 100); do
        port_listed && break
        sleep 0.05
    done
    port_listed || fail "the footswitch's port did not appear: $(cat "$work/footswitch.log")"
    ok "footswitch plugged in ($name) at $(elapsed) ms"
}

# Unplugs it as a user does: a USB footswitch is unbound from its controller (the simulated
# footswitch sees its device go), a client ends; its memory is saved. A USB footswitch is out
# once the computer's side no longer lists its port.
unplug() {
    local gadget=${gadgetOf[$footswitch]:-}
    if [ -n "$gadget" ]; then
        [ -z "$(cat "$gadget/UDC")" ] || echo >"$gadget/UDC" || fail "could not unbind $gadget"
        for _ in $(seq 100); do
            kill -0 "$footswitch" 2>/dev/null || break
            sleep 0.1
        done
        ! kill -0 "$footswitch" 2>/dev/null || fail "the footswitch did not notice it was pulled out"
        local listed=${portOf[$footswitch]}
        for _ in $(seq 100); do
            [[ "$(aconnect -o)" == *"'$listed'"* ]] || break
            sleep 0.1
        done
        [[ "$(aconnect -o)" != *"'$listed'"* ]] || fail "'$listed' is still listed 10 s after it was pulled out"
    else
        kill -TERM "$footswitch"
    fi
    wait "$footswitch" || fail "the footswitch ended badly: $(cat "${logOf[$footswitch]:-$work/footswitch.log}")"
    footswitch=""
}

# What reached the footswitch (lines of hexadecimal): all of it, or only the writes.
received() {
    awk '$2 == "in" { print $3 }' "$1"
}

# What reached the footswitch from the probe that found it on. A scan that began just as the
# footswitch came may have listed the inputs before it and the outputs after it: such a scan
# probed it once already, with its answer unheard. That one probe may come before the last two
# probes ahead of the first other message (or the end); with more, everything is counted.
received_since_found() {
    received "$1" | awk -v probe="$probeText" '
        { line[NR] = $0; if ($0 != probe && ! first) first = NR }
        END {
            if (! first) first = NR + 1
            start = first - 1 <= 3 ? first - 2 : 1
            if (start < 1) start = 1
            for (i = start; i <= NR; ++i) print line[i]
        }'
}

# Anything but probes, from a scan that began as the footswitch came.
received_other_than_probes() {
    received "$1" | grep -vx "$probeText" || true
}

received_writes() {
    awk '$2 == "in" && substr($3, 7, 2) == "09" { print $3 }' "$1"
}

writes_received() {
    received_writes "$record" | wc -l
}

# wait_for_writes N SECONDS: until N writes have reached the footswitch.
wait_for_writes() {
    for _ in $(seq $(( $2 * 10 ))); do
        [ "$(writes_received)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

#==============================================================================
# Pulling the footswitch out during the writes.

# Pulls it out now, noting when (pulledAt) and how many acknowledgements it had sent.
pull_out() {
    pulledAt=$(elapsed)
    unplug
    acknowledged=$(awk '$2 == "out" && substr($3, 1, 10) == "f000320108"' "$record" | wc -l)
    ok "footswitch pulled out at $pulledAt ms, after $acknowledged acknowledged writes"
}

# The program's outcome: the log's first line the discovery, its second the write whose
# acknowledgement never came, after three attempts.
check_write_left_unacknowledged() {
    local outcomeAfter outcome step
    wait_for_log_lines 2 30 || fail "no outcome within 30 s of pulling it out"
    outcomeAfter=$(( $(elapsed) - pulledAt ))
    outcome=$(log_messages | sed -n 2p)
    ok "outcome $outcomeAfter ms after it was pulled out: $outcome"

    [ "$(log_messages | sed -n 1p)" = "Found footswitch on output '$portName'" ] || fail "the log holds: $(log_messages)"
    step=$(sed -n 's|^FAILED: no OK after write \([0-9]*\)/34$|\1|p' <<<"$outcome")
    [ -n "$step" ] || fail "the outcome is '$outcome', not a write left unacknowledged"

    # The failing step is the first one whose acknowledgement never reached the program; the
    # last one sent may have been lost with the device.
    [ "$step" -ge "$acknowledged" ] && [ "$step" -le $(( acknowledged + 1 )) ] ||
        fail "step $step failed, but $acknowledged writes were acknowledged"
    # Three attempts of 3 s with two 300 ms pauses.
    [ "$outcomeAfter" -ge 8000 ] || fail "the outcome came only $outcomeAfter ms after it was pulled out"
    ok "step $step of 34 reported as the one left unacknowledged"
}

#==============================================================================
# Checks of what the footswitch went through, from its record and its memory.

# The probe and its confirmation, two reads, the 34 programme messages in order, two reads:
# nothing else, nothing refused.
check_programmed() {
    received_writes "$record" >"$work/writes"
    diff -u "$reference/programme.txt" "$work/writes" >"$results/writes.diff" ||
        fail "the writes differ from the reference programme: $(head -n 20 "$results/writes.diff")"
    [ "$(received_since_found "$record" | wc -l)" = 40 ] ||
        fail "$(received_since_found "$record" | wc -l) messages reached the footswitch once found, expected 40"
    ! grep -q ' rejected ' "$record" || fail "the footswitch rejected: $(grep ' rejected ' "$record")"
    ok "the footswitch received the 34 programme messages in order, and nothing it refused"
}

# The probe and its confirmation, two reads, and no write.
check_nothing_written() {
    [ -z "$(received_writes "$record")" ] || fail "$(received_writes "$record" | wc -l) writes"
    [ "$(received_since_found "$record" | wc -l)" = 4 ] ||
        fail "$(received_since_found "$record" | wc -l) messages reached the footswitch once found, expected two probes and two reads"
    ok "nothing written"
}

# Once unplugged, its memory holds the programme's final values: check_memory_programmed [memory file].
check_memory_programmed() {
    diff -u "$reference/final-memory.txt" "${1:-$results/memory.txt}" >"$results/memory.diff" ||
        fail "the footswitch's memory is not the programme's: $(head -n 20 "$results/memory.diff")"
    ok "its memory holds the programme's final values"
}
