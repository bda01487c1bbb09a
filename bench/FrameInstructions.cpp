/*
    Paints a number of frames of one view at one display scale, as the window repaints them, and
    nothing else, so that an instruction counter run over it twice with different numbers of
    frames gives the instructions of one frame (bench/count-frame-instructions.sh).

    Usage: FrameInstructions <bare|notice|status> <scale> <window|juce> <argb|rgb> <frames>

    bare is the bare window's content, status the status view, busy, its LEDs pulsing. window
    paints through the program's window renderer, juce through JUCE's own. argb is the image of
    JUCE's X11 windows, cleared before each frame as their peer does; rgb that of Windows' windows,
    painted over.
*/

#include "TemporaryAppDataFolder.h"
#include "WindowFrame.h"

#include <iostream>
#include <map>

namespace
{
    template <typename Value>
    bool lookUp (const std::map<juce::String, Value>& names, const juce::String& name, Value& value)
    {
        const auto found = names.find (name);

        if (found == names.end())
            return false;

        value = found->second;
        return true;
    }

    int usage()
    {
        std::cerr << "Usage: FrameInstructions <bare|notice|status> <scale> <window|juce> <argb|rgb> <frames>\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
        return usage();

    const std::map<juce::String, WindowFrame::Content::View> views {
        { "bare", WindowFrame::Content::View::bareFill },
        { "notice", WindowFrame::Content::View::notice },
        { "status", WindowFrame::Content::View::statusBusyPulsing }
    };
    const std::map<juce::String, WindowFrame::Renderer> renderers {
        { "window", WindowFrame::Renderer::window },
        { "juce", WindowFrame::Renderer::juce }
    };
    const std::map<juce::String, juce::Image::PixelFormat> formats {
        { "argb", juce::Image::ARGB },
        { "rgb", juce::Image::RGB }
    };

    WindowFrame::Content::View view;
    WindowFrame::Renderer renderer;
    juce::Image::PixelFormat format;
    const auto scale = juce::String (argv[2]).getFloatValue();
    const auto frames = juce::String (argv[5]).getIntValue();

    if (! lookUp (views, argv[1], view) || ! lookUp (renderers, argv[3], renderer) || ! lookUp (formats, argv[4], format)
        || scale <= 0.0f || frames <= 0)
        return usage();

    // As in the program, so that components, fonts and images behave as they do there; the
    // program's component must never reach a real user's log.
    const TemporaryAppDataFolder appData;
    const juce::ScopedJuceInitialiser_GUI juce;

    auto frame = WindowFrame::makeImage (format, scale);
    WindowFrame::Content content (view);

    for (int i = 0; i < frames; ++i)
    {
        WindowFrame::prepareForRepaint (frame);
        WindowFrame::paint (content.nextFrame(), frame, scale, renderer);
    }

    if (! WindowFrame::Content::isPainted (frame, scale))
    {
        std::cerr << "FrameInstructions: the frame was not painted\n";
        return 1;
    }

    return 0;
}
