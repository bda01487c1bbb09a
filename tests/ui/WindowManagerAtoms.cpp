#include "WindowManagerAtoms.h"

// Kept apart from JUCE's headers: Xlib's macros (KeyPress, None, Bool) clash with JUCE's names.
#include <X11/Xlib.h>

#include <initializer_list>

bool createWindowManagerAtoms()
{
    static auto* const display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // Those of the window-manager conventions (ICCCM, and EWMH's window state, which JUCE 8 reads
    // to tell whether a window is minimised) that JUCE looks up only if they exist.
    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);
    return true;
}
