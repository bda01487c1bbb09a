#!/usr/bin/env bash
# Counts the instructions of one frame of each view at display scales 1 to 2, with callgrind:
# instruction counts, unlike times, come out the same on a busy machine. FrameInstructions paints
# a view's frames as the window repaints them; it runs twice, painting a few frames and more, and
# the difference of the two counts divided by the difference of frames is one frame, the start-up
# and the first frame, which draws the cached layers, cancelling out.
#
# Usage: count-frame-instructions.sh <FrameInstructions> [argb|rgb]
#   argb (the default): the image of JUCE's X11 windows, cleared before each frame as their peer
#   does; rgb: the image of Windows' windows, which their peer paints over.
# FRAME_COUNT_JOBS (default 4) runs that many counts at once, on a virtual display of their own.
# Prints a table per view: millions of instructions per frame of the bare window's fill, and of
# the view through the window's renderer and through JUCE's, each also against the bare fill.
set -euo pipefail

program=$1
format=${2:-argb}
parallel=${FRAME_COUNT_JOBS:-4}
scales=(1 1.25 1.5 1.75 2)
fewerFrames=10
moreFrames=40

case "$format" in
    argb|rgb) ;;
    *) echo "count-frame-instructions: the pixel format is argb or rgb, not '$format'" >&2; exit 2 ;;
esac

work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -z "$xvfb" ] || { kill "$xvfb"; wait "$xvfb"; } 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of its own for every run: without DISPLAY, JUCE connects to ":0", whatever
# runs there, and a run dies with it should it close.
exec {fd}>"$work/display"
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>"$work/xvfb.log" &
xvfb=$!
exec {fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
    echo "count-frame-instructions: Xvfb did not start" >&2
    exit 1
fi
display=$(cat "$work/display")
export DISPLAY=":$display"

# Writes the instructions of one run to <work>/<view>-<scale>-<renderer>-<frames>.
count() {
    local name="$1-$2-$3-$4"
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.callgrind" \
        "$program" "$1" "$2" "$3" "$format" "$4" >"$work/$name.log" 2>&1 \
        && awk '/^totals:/ { print $2 }' "$work/$name.callgrind" >"$work/$name"
}
export -f count
export program format work

# The bare window paints through JUCE's renderer; each view is counted through both. A run that
# fails leaves no count, which the table below reports.
for scale in "${scales[@]}"; do
    for frames in "$fewerFrames" "$moreFrames"; do
        echo "bare $scale juce $frames"
        for view in status notice; do
            for renderer in window juce; do
                echo "$view $scale $renderer $frames"
            done
        done
    done
done | xargs -P "$parallel" -L 1 bash -c 'count "$@" || true' count

# Millions of instructions per frame of a view at a scale through a renderer.
per_frame() {
    local fewer="$work/$1-$2-$3-$fewerFrames" more="$work/$1-$2-$3-$moreFrames"
    if [ ! -s "$fewer" ] || [ ! -s "$more" ]; then
        echo "count-frame-instructions: counting $1 at $2 through $3 failed:" >&2
        cat "$work/$1-$2-$3-"*.log >&2
        exit 1
    fi
    awk -v fewer="$(cat "$fewer")" -v more="$(cat "$more")" -v frames=$((moreFrames - fewerFrames)) \
        'BEGIN { printf "%.2f", (more - fewer) / frames / 1e6 }'
}

for view in status notice; do
    case "$view" in
        status) title="status view, busy, LEDs pulsing" ;;
        notice) title="notice view" ;;
    esac
    echo
    echo "Millions of instructions per frame, $title, 560 x 502 at each scale, $format image:"
    echo
    echo "| Scale | Bare fill | Window's renderer (x bare) | JUCE's renderer (x bare) |"
    echo "|---|---|---|---|"
    for scale in "${scales[@]}"; do
        bare=$(per_frame bare "$scale" juce)
        window=$(per_frame "$view" "$scale" window)
        juce=$(per_frame "$view" "$scale" juce)
        awk -v scale="$scale" -v bare="$bare" -v window="$window" -v juce="$juce" \
            'BEGIN { printf "| %s | %.2f | %.2f (%.2f x) | %.2f (%.2f x) |\n", scale, bare, window, window / bare, juce, juce / bare }'
    done
done
