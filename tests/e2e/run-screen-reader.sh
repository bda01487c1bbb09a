#!/usr/bin/env bash
# A screen reader follows a first setup: the program runs beside a private accessibility bus, as
# on a desktop where Orca runs, and a reader on the bus (ScreenReaderProgress.py) reads the
# status's value while a factory-fresh USB footswitch is programmed, then hears the outcome.
# Runs inside the guest.
# Usage: run-screen-reader.sh <build folder> <results folder> <reference folder>
set -euo pipefail
build=$1
results=$2
reference=$3
source "$(dirname "$0")/guest-lib.sh"

start_display
start_accessibility_bus
start_program
start_progress_reader
click_continue

# Slow answers stretch the programme over about five seconds, long enough for the reader to
# follow: a footswitch that answers at once is written in a quarter of a second.
plug_in first --answer-delay-ms 150
wait_for_log_lines 2 90 || fail "no outcome within 90 s"
ok "outcome logged after $(elapsed) ms"
wait_for_led "$green" 10 || fail "LED A is $(led), not green"
ok "LED A is green"
check_progress_read 30
screenshot screen-reader-ready

expected="Found footswitch on output '$portName'
OK: programmed and verified"
check_log_messages "$expected" "found on '$portName', programmed and verified"

check_programmed
check_released
unplug
check_memory_programmed
check_log_format
ok "every log line time-stamped and ended with CR LF"
echo "PASS: a screen reader followed the first setup, $(elapsed) ms"
