// Reads the pixels of an X11 window, for checking a screen without reading its text.
//
// Usage: WindowPixels [--until VALUE | --until-not VALUE] [--timeout SECONDS] WINDOW X Y [W H]
//
// With X Y it prints the colour of that pixel as RRGGBB; with W H as well, a checksum of that
// rectangle's pixels, which two moments of one screen share exactly when they look alike.
// With --until or --until-not it looks again every 50 ms until what it would print equals or
// differs from VALUE (exit status 0), or the time-out passes (exit status 1, default 30 s);
// it prints what it saw last. Polling here rather than starting a reader again and again keeps
// the waits short on a slow machine.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
    struct Area
    {
        int x = 0, y = 0;
        unsigned int width = 1, height = 1;
    };

    std::uint32_t rgbOf (XImage* image, int x, int y)
    {
        const auto pixel = XGetPixel (image, x, y);

        const auto channel = [pixel] (unsigned long mask)
        {
            if (mask == 0)
                return 0u;

            auto shift = 0;

            while (((mask >> shift) & 1) == 0)
                ++shift;

            return (unsigned int) (((pixel & mask) >> shift) * 255 / (mask >> shift));
        };

        return (channel (image->red_mask) << 16) | (channel (image->green_mask) << 8) | channel (image->blue_mask);
    }

    /** The pixel's colour, or a checksum (FNV-1a) of the area's colours; empty if unreadable. */
    std::string read (Display* display, Window window, const Area& area, bool onePixel)
    {
        auto* image = XGetImage (display, window, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        char text[32];

        if (onePixel)
        {
            std::snprintf (text, sizeof (text), "%06X", rgbOf (image, 0, 0));
        }
        else
        {
            std::uint64_t hash = 14695981039346656037ull;

            for (unsigned int y = 0; y < area.height; ++y)
            {
                for (unsigned int x = 0; x < area.width; ++x)
                {
                    hash ^= rgbOf (image, (int) x, (int) y);
                    hash *= 1099511628211ull;
                }
            }

            std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) hash);
        }

        XDestroyImage (image);
        return text;
    }

    int usage (const char* program)
    {
        std::fprintf (stderr, "usage: %s [--until VALUE | --until-not VALUE] [--timeout SECONDS] WINDOW X Y [W H]\n", program);
        return 2;
    }
}

int main (int argc, char** argv)
{
    std::string wanted;
    bool untilEqual = true, waiting = false;
    double timeoutSeconds = 30.0;
    int next = 1;

    for (; next + 1 < argc && std::strncmp (argv[next], "--", 2) == 0; next += 2)
    {
        if (std::strcmp (argv[next], "--until") == 0 || std::strcmp (argv[next], "--until-not") == 0)
        {
            waiting = true;
            untilEqual = std::strcmp (argv[next], "--until") == 0;
            wanted = argv[next + 1];
        }
        else if (std::strcmp (argv[next], "--timeout") == 0)
        {
            timeoutSeconds = std::atof (argv[next + 1]);
        }
        else
        {
            return usage (argv[0]);
        }
    }

    const auto numArgs = argc - next;

    if (numArgs != 3 && numArgs != 5)
        return usage (argv[0]);

    const auto window = (Window) std::strtoul (argv[next], nullptr, 0);
    Area area { std::atoi (argv[next + 1]), std::atoi (argv[next + 2]) };

    if (numArgs == 5)
    {
        area.width = (unsigned int) std::atoi (argv[next + 3]);
        area.height = (unsigned int) std::atoi (argv[next + 4]);
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    // A window that is not there yet or not mapped is no error here: it may come.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    std::string seen;
    bool satisfied = false;

    for (;;)
    {
        seen = read (display, window, area, numArgs == 3);
        satisfied = ! waiting || (! seen.empty() && (seen == wanted) == untilEqual);

        if (satisfied || std::chrono::steady_clock::now() > deadline)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    XCloseDisplay (display);
    std::printf ("%s\n", seen.c_str());
    return satisfied ? 0 : 1;
}
