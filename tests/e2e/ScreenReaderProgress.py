#!/usr/bin/env python3
"""Follows a footswitch's setup on the accessibility bus as a screen reader does, through AT-SPI
(Debian's python3-pyatspi): reads the status's value text every 50 ms, as Orca reads a progress
value, until the status's name changes to the outcome. Checks that the value counted the
programme's writes upwards ("17 of 34") and was at or next to its end when the outcome came.

Start it once the program's window is up and before the footswitch is plugged in: it prints
"listening" when it has found the window. The writes must be slow enough to be followed (about
150 ms each, so that each value shows for a few readings, and the last ones, with the check
that follows the writes, for most of a second).

Usage: ScreenReaderProgress.py
Prints what it read; exits 1 with "FAIL: ..." on a failed check.
"""

import os
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from ScreenReaderView import TITLE, fail, find_frame, value_text, wait_until  # noqa: E402

STEPS = 34   # the programme's writes
OUTCOME = "Your footswitch is ready"
READ_EVERY_MS = 50
# At 150 ms a write, the writes last about five seconds: some 100 readings, of which these few
# need to get through for the climb to count, even on a guest slowed down by a busy machine.
LEAST_VALUES = 5
# "33 of 34" shows for one write and "34 of 34" through the check that follows, most of a
# second together: the last value read before the outcome is one of them.
LEAST_LAST_STEP = STEPS - 1
OUTCOME_WITHIN_S = 240

PROGRESS = re.compile(r"^(\d+) of (\d+)$")


def main():
    # Each line as it comes, so that what was read stands before a failed check's message.
    sys.stdout.reconfigure(line_buffering=True)
    start = time.monotonic()

    def now_ms():
        return int((time.monotonic() - start) * 1000)

    names = []

    def heard(event):
        names.append((now_ms(), event.any_data))

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")

    frame = wait_until(find_frame, 60, "a frame named '%s' on the accessibility bus" % TITLE)
    # The notice, and then the status, is the frame's first child all along.
    content = frame[0]
    print("listening")

    readings = []   # (ms, value text, whether the outcome had been heard), each change
    failedReadings = []
    readAt = []

    def outcome_heard():
        return any(name == OUTCOME for _, name in names)

    def read_value():
        after = outcome_heard()
        at = now_ms()
        try:
            text = value_text(content)
        except GLib.GError as error:
            failedReadings.append((at, error.message))
            return True
        readAt.append(at)
        if not readings or readings[-1][1:] != (text, after):
            readings.append((at, text, after))
        return True

    def print_readings():
        print("Read on the bus (ms since listening):")
        for at, text in sorted([(at, "value \"%s\"" % text) for at, text, _ in readings] +
                               [(at, "name \"%s\"" % name) for at, name in names]):
            print("  %6d  %s" % (at, text))
        gap, gapAt = max(((b - a, a) for a, b in zip(readAt, readAt[1:])), default=(0, 0))
        print("%d readings, %d ms apart at most (after the one at %d ms); %d failed"
              % (len(readAt), gap, gapAt, len(failedReadings)))
        for at, message in failedReadings:
            print("  reading at %d ms failed: %s" % (at, message))

    reading = GLib.timeout_add(READ_EVERY_MS, read_value)
    try:
        wait_until(lambda: readings and readings[-1][2], OUTCOME_WITHIN_S, "the name change to '%s'" % OUTCOME)
    finally:
        GLib.source_remove(reading)
        print_readings()

    # Until the outcome is shown, the value is empty or a step of the programme. A reading
    # made after the status changed but before its name change was heard finds it empty.
    steps = []
    for at, text, after in readings:
        if after or text == "":
            continue
        match = PROGRESS.match(text)
        if match is None or int(match.group(2)) != STEPS or int(match.group(1)) > STEPS:
            fail("the value read \"%s\" at %d ms, not \"N of %d\"" % (text, at, STEPS))
        steps.append(int(match.group(1)))

    print("Values during the setup: %s" % ", ".join("%d of %d" % (step, STEPS) for step in steps))

    checks = [
        (all(a < b for a, b in zip(steps, steps[1:])), "the value went down on the way: %s" % steps),
        (len(steps) >= LEAST_VALUES, "only %d values were read during the writes, expected %d or more"
         % (len(steps), LEAST_VALUES)),
        (steps and steps[-1] >= LEAST_LAST_STEP, "the last value before the outcome was %s, expected %d of %d or more"
         % ("%d of %d" % (steps[-1], STEPS) if steps else "none", LEAST_LAST_STEP, STEPS)),
        (readings[-1][1] == "", "with the outcome shown the value is \"%s\"" % readings[-1][1]),
        (content.name == OUTCOME, "the status's name is '%s'" % content.name),
    ]
    for ok, message in checks:
        if not ok:
            fail(message)

    print("PASS: a screen reader read the progress go up to %d of %d, then '%s'" % (steps[-1], STEPS, OUTCOME))


if __name__ == "__main__":
    main()
