#include "MainComponentTestAccess.h"

#include <iostream>

// Renders the window's content, button included, for the notice and each status the engine
// publishes, as 560 x 502 PNG files into the folder named on the command line.

namespace
{
    struct Screen
    {
        const char* fileName;
        StationState state;
        const char* title;
        const char* detail;
        float progress;
    };

    const char* const keepPluggedIn = "Please don't unplug it.";
    const char* const tryAgain = "Unplug the footswitch, plug it back in with the USB cable and wait a few seconds.";

    const Screen statusScreens[] = {
        { "idle.png",           StationState::Idle,         "Plug in your footswitch",
          "Connect it to this unit with a USB cable. Setup starts automatically.",  -1.0f },
        { "checking.png",       StationState::Busy,         "Checking your footswitch...",    keepPluggedIn, -1.0f },
        { "programming.png",    StationState::Busy,         "Setting up your footswitch...",  keepPluggedIn, 17.0f / 34.0f },
        { "ready.png",          StationState::Ready,        "Your footswitch is ready",
          "All settings are in place. You can unplug it and close this window.",   -1.0f },
        { "already-set-up.png", StationState::AlreadySetUp, "Your footswitch is already set up",
          "Nothing needed changing. You can unplug it and close this window.",     -1.0f },
        { "failed.png",         StationState::Failed,       "The footswitch didn't answer",   tryAgain,      -1.0f },
    };

    bool save (MainComponent& component, const juce::File& file)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds());

        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        const auto written = stream.openedOk() && png.writeImageToStream (image, stream);
        std::cout << (written ? "wrote " : "could not write ") << file.getFullPathName() << std::endl;
        return written;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: RenderScreens <output folder>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    bool allWritten = true;

    {
        MainComponent component;
        allWritten = save (component, folder.getChildFile ("notice.png")) && allWritten;
    }

    for (const auto& screen : statusScreens)
    {
        MainComponent component;
        MainComponentTestAccess::showStatusView (component);

        // The LEDs at the top of their pulse.
        MainComponentTestAccess::setPulsePhase (component, juce::MathConstants<float>::halfPi);

        StationStatus status;
        status.state = screen.state;
        status.title = screen.title;
        status.detail = screen.detail;
        status.progress = screen.progress;
        MainComponentTestAccess::setStatus (component, status);

        allWritten = save (component, folder.getChildFile (screen.fileName)) && allWritten;
    }

    return allWritten ? 0 : 1;
}
