/*
 * Draws the notice from a real FootswitchSetupApp::Window, and each status screen from a bare
 * MainComponent whose state is set through MainComponentTestAccess. save() turns both kinds into
 * PNG files, and main() remembers whether all of them were written. Only then does isCurrent()
 * read the files back and compare them with the screenshots, so rendering has to come first. The
 * exit code is 0 on success, 2 for a wrong number of arguments and 1 for all other failures
 * reported here.
 */
#include "MainComponentTestAccess.h"
#include "MessageLoop.h"
#include "WindowManagerAtoms.h"
#include "app/FootswitchSetupApp.h"

#include <cstdlib>
#include <iostream>

// Renders the window's content, button included, for the notice as the window opens and for each
// status the engine publishes, as 560 x 502 PNG files into the folder named on the command line.
// Given a second folder, the README's screenshots, it also checks that each picture there is one
// of those just rendered, under the same name, so that the README never shows a screen that has
// changed since.

namespace
{
    struct Screen
    {
        const char* fileName;
        StationState state;
        const char* title;
        const char* detail;
        // From 0 to 1, or -1 in the rows that have no progress to show; 17 of 34 steps gives 0.5.
        float progress;
    };

    const char* const keepPluggedIn = "Please don't unplug it.";
    const char* const tryAgain = "Unplug the footswitch, plug it back in with the USB cable and wait a few seconds.";

    // The file names are also the keys by which isCurrent() finds the partner of a screenshot, so
    // renaming one here means renaming the picture it is checked against.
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

    bool save (juce::Component& component, const juce::File& file)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds());

        // A FileOutputStream on an existing file starts at its end, so without this the new
        // picture would land behind the old one and readers would still see the old.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        const auto written = stream.openedOk() && png.writeImageToStream (image, stream);
        std::cout << (written ? "wrote " : "could not write ") << file.getFullPathName() << std::endl;
        return written;
    }

    /** The pixels in which two pictures of the same size differ by more than a rounding step. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int differing = 0;

        // Both loops run over the size of a, so the caller must have made sure that b is as large.
        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                // The channels are promoted to int before the subtraction, so it can go negative.
                // 100 against 101 passes, 100 against 102 counts, and a pixel counts once however
                // many channels differ.
                if (std::abs (p.getRed() - q.getRed()) > 1 || std::abs (p.getGreen() - q.getGreen()) > 1
                     || std::abs (p.getBlue() - q.getBlue()) > 1 || std::abs (p.getAlpha() - q.getAlpha()) > 1)
                    ++differing;
            }
        }

        return differing;
    }

    bool isCurrent (const juce::File& screenshot, const juce::File& renderFolder)
    {
        const auto rendered = renderFolder.getChildFile (screenshot.getFileName());
        const auto before = juce::ImageFileFormat::loadFrom (screenshot);
        const auto now = juce::ImageFileFormat::loadFrom (rendered);

        // loadFrom gives an invalid image for a file that is missing or can't be decoded, so both
        // cases end here.
        if (! now.isValid())
        {
            std::cerr << screenshot.getFullPathName() << ": no screen of that name is rendered" << std::endl;
            return false;
        }

        // Has to come before differingPixels(), which relies on equal sizes.
        if (! before.isValid() || before.getBounds() != now.getBounds())
        {
            std::cerr << screenshot.getFullPathName() << " is not a " << now.getWidth() << " x " << now.getHeight()
                      << " picture; the screen is " << rendered.getFullPathName() << std::endl;
            return false;
        }

        if (const auto differing = differingPixels (before, now); differing > 0)
        {
            std::cerr << screenshot.getFullPathName() << " differs from the screen in " << differing
                      << " pixels; the screen is now " << rendered.getFullPathName() << std::endl;
            return false;
        }

        std::cout << screenshot.getFullPathName() << " shows the screen as it is" << std::endl;
        return true;
    }
}

int main (int argc, char* argv[])
{
    // argv[0] is the program itself, so 2 means an output folder alone and 3 a folder of
    // screenshots as well.
    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: RenderScreens <output folder> [<folder of screenshots to check>]" << std::endl;
        return 2;
    }

    if (! createWindowManagerAtoms())
    {
        std::cerr << "no X display to open the window on" << std::endl;
        return 1;
    }

    // Declared ahead of the window and the components, so that it outlives them: JUCE must still
    // be running when they are destroyed.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // getChildFile takes an absolute path as it is, so the argument may be relative or absolute.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    bool allWritten = true;

    {
        // The notice as the program's window opens, with keyboard focus on its button, which
        // JUCE's look shows in a stronger green.
        FootswitchSetupApp::Window window;
        auto& content = *window.getContentComponent();
        auto& button = MainComponentTestAccess::continueButton (dynamic_cast<MainComponent&> (content));

        // Focus arrives through the message loop, so messages have to be dispatched before the
        // picture is taken.
        if (! dispatchMessagesUntil ([&] { return button.hasKeyboardFocus (false); }, 5000))
        {
            std::cerr << "the window did not get keyboard focus, so the notice is not as it opens" << std::endl;
            return 1;
        }

        // save() stands to the left of &&, so it runs even after an earlier failure and each
        // picture is still attempted.
        allWritten = save (content, folder.getChildFile ("notice.png")) && allWritten;
    }

    for (const auto& screen : statusScreens)
    {
        // A new component for each row, so that nothing of the previous status carries over into
        // the picture.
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

    // Stops before the comparison, which needs the complete set of pictures.
    if (! allWritten)
        return 1;

    if (argc == 3)
    {
        const auto screenshots = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                                     .findChildFiles (juce::File::findFiles, false, "*.png");

        // Without this, a mistyped folder would pass, as the loop below would have nothing to
        // compare.
        if (screenshots.isEmpty())
        {
            std::cerr << "no screenshots in " << argv[2] << std::endl;
            return 1;
        }

        bool allCurrent = true;

        // Goes from screenshot to rendered picture: a rendered screen without a screenshot isn't
        // reported. isCurrent() comes first in the expression so that all the outdated pictures
        // are listed in one run.
        for (const auto& screenshot : screenshots)
            allCurrent = isCurrent (screenshot, folder) && allCurrent;

        return allCurrent ? 0 : 1;
    }

    return 0;
}
