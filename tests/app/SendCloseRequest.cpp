// Asks an X11 window to close the way a window manager's close button does: a WM_DELETE_WINDOW
// client message.
//
// Usage: SendCloseRequest <window id>
//        SendCloseRequest --prepare
//
// JUCE only registers for close requests when the server already knows the WM_PROTOCOLS and
// WM_DELETE_WINDOW atoms, which a desktop's window manager always creates. On a bare virtual
// display, --prepare creates them (start the server with -noreset so they outlive this client).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <window id> | --prepare\n", argv[0]);
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    const auto protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (std::strcmp (argv[1], "--prepare") == 0)
    {
        XCloseDisplay (display);
        return protocols != None && deleteWindow != None ? 0 : 1;
    }

    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    const auto sent = XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);

    return sent != 0 ? 0 : 1;
}
