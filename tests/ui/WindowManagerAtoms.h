#pragma once

/**
    Creates the X atoms of the window-manager protocol, which a desktop's window manager always
    creates and which JUCE expects to find when it opens a window: on a bare virtual display, as
    the tests run on, JUCE would name a property that does not exist and Xlib would end the
    process. The atoms are made on a connection of their own that stays open, since a server
    with no clients left forgets them. Call it before the first window opens; returns false if
    there is no display.
*/
bool createWindowManagerAtoms();
