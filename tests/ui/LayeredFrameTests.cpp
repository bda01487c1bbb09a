#include "FrameComparison.h"
#include "MainComponentTestAccess.h"

#include <vector>

using namespace FrameComparison;

namespace
{
    /** One change to what the window shows, made between two frames. */
    struct Step
    {
        const char* what;
        bool changesPicture;
        std::function<void (MainComponent&)> change;
    };

    void setPhase (MainComponent& c, float phase)    { MainComponentTestAccess::setPulsePhase (c, phase); }
    void setStatus (MainComponent& c, const StationStatus& s)  { MainComponentTestAccess::setStatus (c, s); }

    const juce::String keepPluggedIn ("Please don't unplug it.");

    // A window's life: the notice, then the status view through each state, with the LEDs at
    // several points of their pulse, and the fixed content and the size changing between frames.
    const Step windowsLife[] = {
        { "notice as it opens",            false, [] (MainComponent&) {} },
        { "notice, the engine failed",     false, [] (MainComponent& c) { setStatus (c, stationStatus (StationState::Failed, -1.0f, "The footswitch didn't answer", "Unplug it.")); } },
        { "status view, idle",             true,  [] (MainComponent& c) { MainComponentTestAccess::showStatusView (c);
                                                                    setStatus (c, stationStatus (StationState::Idle, -1.0f, "Plug in your footswitch",
                                                                                          "Connect it to this unit with a USB cable. Setup starts automatically.")); } },
        { "idle, breathing in",            true,  [] (MainComponent& c) { setPhase (c, 1.0f); } },
        { "idle, at the top",              true,  [] (MainComponent& c) { setPhase (c, juce::MathConstants<float>::halfPi); } },
        { "checking, pulsing",             true,  [] (MainComponent& c) { setStatus (c, stationStatus (StationState::Busy, -1.0f, "Checking your footswitch...", keepPluggedIn)); } },
        { "checking, later in the pulse",  true,  [] (MainComponent& c) { setPhase (c, 2.5f); } },
        { "writing, a quarter done",       true,  [] (MainComponent& c) { setStatus (c, stationStatus (StationState::Busy, 0.25f, "Setting up your footswitch...", keepPluggedIn)); } },
        { "writing, half done",            true,  [] (MainComponent& c) { setStatus (c, stationStatus (StationState::Busy, 17.0f / 34.0f, "Setting up your footswitch...", keepPluggedIn)); } },
        { "ready",                         true,  [] (MainComponent& c) { setStatus (c, stationStatus (StationState::Ready, -1.0f, "Your footswitch is ready",
                                                                                          "All settings are in place. You can unplug it and close this window.")); } },
        { "already set up",                true,  [] (MainComponent& c) { setStatus (c, stationStatus (StationState::AlreadySetUp, -1.0f, "Your footswitch is already set up",
                                                                                          "Nothing needed changing. You can unplug it and close this window.")); } },
        { "failed, long detail",           true,  [] (MainComponent& c) { setStatus (c, stationStatus (StationState::Failed, -1.0f, "The settings didn't check out",
                                                                                          "Unplug the footswitch, plug it back in with the USB cable and wait a few seconds. "
                                                                                          "If it's already plugged in, close Brenvo Suite, Gig Performer and any other music apps, "
                                                                                          "then wait a few seconds.")); } },
        { "no expression input",           true,  [] (MainComponent& c) { MainComponentTestAccess::setExpressionText (c, {}); } },
        { "another expression input",      true,  [] (MainComponent& c) { MainComponentTestAccess::setExpressionText (c, "EXP  CC 7"); } },
        { "switch B on channel 3",         true,  [] (MainComponent& c) { MainComponentTestAccess::switchSummaries (c)[1].channel = 3; } },
        { "switch C sends another CC",     true,  [] (MainComponent& c) { MainComponentTestAccess::switchSummaries (c)[2].pressText = "CC 99"; } },
        { "no logo",                       true,  [] (MainComponent& c) { MainComponentTestAccess::setLogo (c, {}); } },
        { "larger window",                 true,  [] (MainComponent& c) { c.setSize (600, 540); } },
    };
}

TEST (LayeredFrame, EachFrameEqualsTheFramePaintedInOnePass)
{
    struct Screen
    {
        float scale;
        juce::Image::PixelFormat format;
        Renderer renderer;
    };

    // The display scales that screens use, on JUCE's Linux windows and the program's pictures
    // (ARGB) and its Windows ones (RGB), composed by JUCE's renderer and by the window's own. The
    // frame in one pass is always JUCE's.
    std::vector<Screen> screens;

    for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f })
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (const auto renderer : { Renderer::juce, Renderer::window })
                screens.push_back ({ scale, format, renderer });

    for (const auto& screen : screens)
    {
        SCOPED_TRACE ("scale " + std::to_string (screen.scale) + (screen.format == juce::Image::RGB ? ", RGB" : ", ARGB")
                      + (screen.renderer == Renderer::window ? ", the window's renderer" : ""));

        // One component through all the steps, so that its image of the fixed layers is kept
        // from frame to frame as in the window.
        MainComponent component;
        juce::Image previous;

        for (const auto& step : windowsLife)
        {
            SCOPED_TRACE (step.what);
            step.change (component);

            const auto size = component.getLocalBounds();
            const auto frame = paintFrame (screen.format, size, screen.scale, [&] (juce::Graphics& g) { component.paint (g); },
                                           screen.renderer);
            const auto inOnePass = paintFrame (screen.format, size, screen.scale,
                                               [&] (juce::Graphics& g) { MainComponentTestAccess::paintInOnePass (component, g); });

            EXPECT_TRUE (samePixels (frame, inOnePass));

            // A step that changes the picture must show in the frame, or the comparison above
            // would not tell a stale image from a fresh one. The notice stays as it is whatever
            // the engine says.
            if (previous.getBounds() == frame.getBounds())
            {
                EXPECT_EQ (! samePixels (frame, previous), step.changesPicture);
            }

            previous = frame;
        }
    }
}
