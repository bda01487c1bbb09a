#!/usr/bin/env python3
"""Reads the program's window on the accessibility bus as a screen reader does, through AT-SPI
(Debian's python3-pyatspi), and checks what it finds: the frame, the notice's group with its
heading and text, the focused button and its press action; after the press, the status's title
and detail as the group's name and description, told as a name change and an announcement.

Usage: ScreenReaderView.py <press: action|return> <program's X window id>
Prints the tree it read before and after the press; exits 1 with "FAIL: ..." on a failed check.
"""

import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

TITLE = "Brenvo Footswitch Setup"
NOTICE_HEADING = "Before you start"
NOTICE_TEXT = ("Please close any other software that uses Bluetooth first, so nothing else talks "
               "to the footswitch while it is being set up: Bt Midi Connector, Brenvo Suite, "
               "Gig Performer or any other music software that uses Bluetooth. "
               "You can open them again when setup is finished.")
BUTTON = "I've closed them - continue"
# With no footswitch on the computer, the status that follows the notice.
WAITING_TITLE = "Plug in your footswitch"
WAITING_DETAIL = "Connect it to this unit with a USB cable. Setup starts automatically."


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_until(condition, seconds, what):
    """Runs the GLib loop, where AT-SPI's events arrive, until condition() is true."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    tick = GLib.timeout_add(50, lambda: True)
    try:
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            context.iteration(True)
    finally:
        GLib.source_remove(tick)
    fail("waited %d s for %s" % (seconds, what))


def find_frame():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        try:
            for child in app:
                if child is not None and child.name == TITLE and child.getRole() == pyatspi.ROLE_FRAME:
                    return child
        except GLib.GError:
            continue
    return None


def value_text(node):
    try:
        node.queryValue()
    except NotImplementedError:
        return None
    return Atspi.Value.get_text(node)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node, depth=0):
    states = node.getState()
    flags = [name for name, state in (("active", pyatspi.STATE_ACTIVE), ("focusable", pyatspi.STATE_FOCUSABLE),
                                      ("focused", pyatspi.STATE_FOCUSED),
                                      ("showing", pyatspi.STATE_SHOWING), ("enabled", pyatspi.STATE_ENABLED))
             if states.contains(state)]
    parts = ["%s%s \"%s\"" % ("  " * depth, node.getRoleName(), node.name)]
    if node.description:
        parts.append("description \"%s\"" % node.description)
    text = value_text(node)
    if text is not None:
        parts.append("value \"%s\"" % text)
    if actions(node):
        parts.append("actions %s" % actions(node))
    parts.append("[%s]" % " ".join(flags))
    lines = [", ".join(parts)]
    for child in node:
        lines.append(describe(child, depth + 1))
    return "\n".join(lines)


def main():
    press, window = sys.argv[1], sys.argv[2]

    events = []

    def heard(event):
        events.append((event.type, event.source.name if event.source else None, event.any_data, event))

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name",
                                           "object:property-change:accessible-description",
                                           "object:announcement", "object:state-changed:focused")

    frame = wait_until(find_frame, 20, "a frame named '%s' on the accessibility bus" % TITLE)

    # The notice: a group with the heading as its name and the notice as its description, and
    # the button, which has the keyboard focus when the window opens. JUCE lists every
    # component in a window as the window's child, as Windows' screen readers find them too.
    if frame.childCount != 2:
        fail("the frame has %d children, expected the notice and its button:\n%s" % (frame.childCount, describe(frame)))
    group, button = frame[0], frame[1]
    wait_until(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 10, "the button to have the focus")

    print("Before the press:")
    print(describe(frame))

    checks = [
        (frame.getRole() == pyatspi.ROLE_FRAME, "the window is no frame"),
        (group.getRole() == pyatspi.ROLE_GROUPING, "the notice is a %s, not a grouping" % group.getRoleName()),
        (group.name == NOTICE_HEADING, "the notice's name is '%s'" % group.name),
        (group.description == NOTICE_TEXT, "the notice's description is '%s'" % group.description),
        (value_text(group) == "", "the notice has the value '%s'" % value_text(group)),
        (button.getRole() == pyatspi.ROLE_PUSH_BUTTON, "the button is a %s" % button.getRoleName()),
        (button.name == BUTTON, "the button's name is '%s'" % button.name),
        (actions(button) == ["click"], "the button's actions are %s" % actions(button)),
        (button.getState().contains(pyatspi.STATE_SHOWING), "the button is not showing"),
        (group.childCount == 0, "the notice's group has %d children" % group.childCount),
        ([group.getIndexInParent(), button.getIndexInParent()] == [0, 1],
         "the indexes in the frame are %d and %d" % (group.getIndexInParent(), button.getIndexInParent())),
        (button.parent == frame and group.parent == frame, "the parents do not lead back to the frame"),
    ]
    for ok, message in checks:
        if not ok:
            fail(message)

    if press == "action":
        if not button.queryAction().doAction(0):
            fail("the button's action was refused")
    else:
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True)

    # The status replaces the notice: told as the group's new name and description, and
    # announced, as it comes.
    wait_until(lambda: ("object:property-change:accessible-name", WAITING_TITLE, WAITING_TITLE) in
               [(t, s, d) for t, s, d, _ in events], 10, "the name change to '%s'" % WAITING_TITLE)
    wait_until(lambda: any(t == "object:announcement" and d == WAITING_TITLE + ". " + WAITING_DETAIL
                           for t, _, d, _ in events), 10, "the announcement of the new status")

    # With the button gone, the status has the screen reader's focus, where what changes is read.
    wait_until(lambda: group.getState().contains(pyatspi.STATE_FOCUSED), 10, "the status to have the focus")
    wait_until(lambda: ("object:state-changed:focused", WAITING_TITLE, 1) in
               [(t, s, e.detail1) for t, s, _, e in events], 10, "the focus event of the status")

    print("After the press (%s):" % ("its action" if press == "action" else "Return"))
    print(describe(frame))
    print("Events heard:")
    for kind, source, data, event in events:
        print("  %s (%d) from \"%s\": %s" % (kind, event.detail1, source, data))

    checks = [
        (group.name == WAITING_TITLE, "the status's name is '%s'" % group.name),
        (group.description == WAITING_DETAIL, "the status's description is '%s'" % group.description),
        (frame.childCount == 1, "the frame has %d children with the button gone" % frame.childCount),
        (value_text(group) == "", "the status has the value '%s' with no setup running" % value_text(group)),
        (("object:property-change:accessible-description", WAITING_TITLE, WAITING_DETAIL) in
         [(t, s, d) for t, s, d, _ in events],
         "no description change to the status's detail was heard"),
    ]
    for ok, message in checks:
        if not ok:
            fail(message)

    print("PASS: the window read as a screen reader reads it")


if __name__ == "__main__":
    main()
