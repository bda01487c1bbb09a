/*
 * Paints the main screen's status view into an image and checks its pixels and texts against
 * positions and colours worked out by hand. The fixture opens the status view with the pulse at
 * its peak; a test then changes the logo, channels or phase as needed, and frameWith sets the
 * status and paints. The frames of one test share the component, so a setting lasts until it is
 * changed again. Geometry is given for switch A and shifted by a column for the others. The last
 * test runs the pulse for millions of ticks and compares it with a second component near its
 * start.
 */
#include "ScreenProbes.h"

using namespace ScreenProbes;

namespace
{
    // Where things are at the component's size of 560 x 502.
    const juce::Rectangle<float> header       { 28.0f, 22.0f, 504.0f, 34.0f };
    const juce::Rectangle<float> versionArea  { 28.0f, 56.0f, 504.0f, 18.0f };
    // Spans x 90 to 470 and y 108 to 238; divided among four switches, its width of 380 gives the
    // column step of 95.
    const juce::Rectangle<float> card         { 90.0f, 108.0f, 380.0f, 130.0f };
    // The glow and the LED share the centre 137.5, 134, with radii 11 and 5; the ring and the cap
    // share 137.5, 202, with radii 20 and 16.
    const juce::Rectangle<float> ledGlowA     { 126.5f, 123.0f, 22.0f, 22.0f };
    const juce::Rectangle<float> ledA         { 132.5f, 129.0f, 10.0f, 10.0f };
    const juce::Rectangle<float> ringA        { 117.5f, 182.0f, 40.0f, 40.0f };
    const juce::Rectangle<float> capA         { 121.5f, 186.0f, 32.0f, 32.0f };
    const juce::Rectangle<float> letterA      { 127.5f, 147.0f, 20.0f, 14.0f };
    // Centred at 422.5, 108, on column D and the body's top edge, so the upper half lies on the
    // background and the lower half on the body.
    const juce::Rectangle<float> socket       { 409.5f, 102.0f, 26.0f, 12.0f };
    const juce::Point<float>     holeCentre   { 422.5f, 108.0f };
    const juce::Rectangle<float> socketLabel  { 367.5f, 84.0f, 110.0f, 16.0f };
    const juce::Rectangle<float> pressA       { 90.0f, 246.0f, 95.0f, 20.0f };
    const juce::Rectangle<float> holdA        { 90.0f, 266.0f, 95.0f, 18.0f };
    const juce::Rectangle<float> channelArea  { 28.0f, 290.0f, 504.0f, 16.0f };
    const juce::Rectangle<float> titleArea    { 28.0f, 320.0f, 504.0f, 34.0f };
    const juce::Rectangle<float> detailArea   { 48.0f, 354.0f, 464.0f, 48.0f };
    const juce::Rectangle<float> usbHintArea  { 28.0f, 462.0f, 504.0f, 18.0f };
    // The first is 90 + 95 / 2 = 137.5, each further one 95 to the right. Being at half pixels,
    // the centres fall in the middle of pixels 137, 232, 327 and 422.
    constexpr float columnCentres[] = { 137.5f, 232.5f, 327.5f, 422.5f };
    constexpr float columnStep = 95.0f;

    // Derived colours, worked out by hand: darker (a) divides each channel by 1 + a, truncating.
    const juce::Colour ringColour   { 102, 104, 108 };   // switchGrey darker by 0.5
    // With a red channel of 154: 154 / 1.6 = 96.25, cut to 96.
    const juce::Colour socketFace   { 96, 98, 101 };     // switchGrey darker by 0.6

    const juce::Colour versionColour = Palette::textDim.withAlpha (0.7f);
    const juce::Colour letterColour  = Palette::textDim.withAlpha (0.8f);
    const juce::Colour channelColour = Palette::textDim.withAlpha (0.8f);
    const juce::Colour usbHintColour = Palette::textDim.withAlpha (0.6f);

    const auto centred = juce::Justification::centred;

    constexpr float halfPi = juce::MathConstants<float>::halfPi;


    /** The status view, painted directly: the engine's thread never runs here. */
    struct MainScreen : public ::testing::Test
    {
        // The status view has to be shown first, as the component opens with the notice. The phase
        // is fixed so that pulsing colours have one known value.
        MainScreen()
        {
            MainComponentTestAccess::showStatusView (component);
            MainComponentTestAccess::setPulsePhase (component, halfPi);
        }

        // Sets the status and paints at once; the phase, logo, summaries and expression text stay
        // as the test left them.
        juce::Image frameWith (const StationStatus& s)
        {
            MainComponentTestAccess::setStatus (component, s);
            return paintFrame (component);
        }

        MainComponent component;
    };
}

//==============================================================================
TEST_F (MainScreen, HeaderNamesTheMakerInTextWhenThereIsNoLogo)
{
    MainComponentTestAccess::setLogo (component, {});
    const auto frame = frameWith (stationStatus (StationState::Idle, -1.0f));

    expectTexts (frame, { { "Brenvo", header, 24.0f, true, Palette::textBright, juce::Justification::centredLeft, 0, Palette::background },
                          { "Footswitch setup", header, 13.0f, false, Palette::textDim, juce::Justification::centredRight, 0, Palette::background } });

    expectTexts (frame, { { "v1.0.7  |  built 2026-11-19 10:21", versionArea, 11.0f, false, versionColour,
                            juce::Justification::centredLeft, 0, Palette::background } });
}

TEST_F (MainScreen, LogoFillsTheHeadersLeftKeepingItsProportions)
{
    // Left half opaque magenta, right half transparent: shows the scale and that the logo's
    // own alpha is kept rather than filled with a colour.
    juce::Image logo (juce::Image::ARGB, 500, 114, true);

    {
        juce::Graphics g (logo);
        g.setColour (juce::Colours::magenta);
        g.fillRect (0, 0, 250, 114);
    }

    MainComponentTestAccess::setLogo (component, logo);
    const auto frame = frameWith (stationStatus (StationState::Idle, -1.0f));

    // 500 x 114 scaled to the header's 34 pixels is 149.1 wide: the opaque half ends at 102.55.
    for (int y = 23; y < 55; ++y)
    {
        // Columns 102 and 103 are left out, since the edge at 102.55 and the scaling may blend the
        // colours there; rows 22 and 55, the logo's first and last, are skipped likewise.
        EXPECT_TRUE (pixelIs (frame, 29, y, juce::Colours::magenta));
        EXPECT_TRUE (pixelIs (frame, 101, y, juce::Colours::magenta));
        EXPECT_TRUE (pixelIs (frame, 104, y, Palette::background));
    }

    for (int x = 28; x < 102; ++x)
    {
        EXPECT_TRUE (pixelIs (frame, x, 21, Palette::background));
        EXPECT_TRUE (pixelIs (frame, x, 56, Palette::background));
    }

    EXPECT_TRUE (pixelIs (frame, 27, 40, Palette::background));

    // No "Brenvo" text beside or over the logo; "Footswitch setup" stays on the right.
    EXPECT_TRUE (inkBounds (frame, { 104, 22, 300, 34 }, Palette::background).isEmpty());
    // The area is trimmed by more than the logo's 149.1 so that the magenta isn't taken for the
    // text's ink.
    expectTexts (frame, { { "Footswitch setup", header.withTrimmedLeft (150.0f), 13.0f, false, Palette::textDim,
                            juce::Justification::centredRight, 0, Palette::background } });
}

TEST_F (MainScreen, FootswitchBodySwitchesAndLettersSitInTheirColumns)
{
    const auto frame = frameWith (stationStatus (StationState::Ready, -1.0f));

    expectBox (frame, card, Palette::bodyOuter, Palette::background, "body rim");
    expectBox (frame, card.reduced (3.0f), Palette::bodyInner, Palette::bodyOuter, "body face");

    // Rounded corners of radius 10 outside and 8 inside: pixels on the top left diagonal fall
    // clearly outside or inside each arc.
    EXPECT_TRUE (pixelIs (frame, 90, 108, Palette::background));
    // Distances are from pixel centres. The outer arc's centre is 100, 118: the point 91.5, 109.5
    // lies 12.0 away, outside radius 10, and 93.5, 111.5 lies 9.2 away, inside. The inner arc's
    // centre is 101, 119 with radius 8: 94.5, 112.5 is 9.2 away, still rim, and 95.5, 114.5 is 7.1
    // away, on the face.
    EXPECT_TRUE (pixelIs (frame, 91, 109, Palette::background));
    EXPECT_TRUE (pixelIs (frame, 93, 111, Palette::bodyOuter));
    EXPECT_TRUE (pixelIs (frame, 94, 112, Palette::bodyOuter));
    EXPECT_TRUE (pixelIs (frame, 95, 114, Palette::bodyInner));
    EXPECT_TRUE (pixelIs (frame, 469, 237, Palette::background));

    const auto glow = over (Palette::bodyInner, Palette::green.withAlpha (0.25f));

    for (int i = 0; i < 4; ++i)
    {
        const auto shift = columnStep * (float) i;
        const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + i));
        SCOPED_TRACE (("switch " + letter).toStdString());

        // From the largest disc to the one on top of it: each is checked against the colour of
        // what lies directly beneath, the glow around the LED and the ring around the cap.
        expectDisc (frame, ledGlowA.translated (shift, 0.0f), glow, Palette::bodyInner, "glow");
        expectDisc (frame, ledA.translated (shift, 0.0f), Palette::green, glow, "LED");
        expectDisc (frame, ringA.translated (shift, 0.0f), ringColour, Palette::bodyInner, "ring");
        expectDisc (frame, capA.translated (shift, 0.0f), Palette::switchGrey, ringColour, "cap");

        expectTexts (frame, { { letter, letterA.translated (shift, 0.0f), 12.0f, false, letterColour, centred, 0, Palette::bodyInner } });
    }
}

TEST_F (MainScreen, ExpressionSocketSitsOnTheBodyAboveSwitchD)
{
    const auto frame = frameWith (stationStatus (StationState::Ready, -1.0f));

    // The rim, 1.2 pixels wide, straddles the socket's edges; the face lies within.
    const int row = 105, column = 416;
    // Row 105 lies above the body's top at 108, so both ends meet the background. The rim on the
    // left covers 408.9 to 410.1, so pixel 409 is wholly rim. Column 416 lies left of the hole,
    // which spans 419 to 426.
    EXPECT_TRUE (pixelIs (frame, 407, row, Palette::background));
    EXPECT_TRUE (pixelIs (frame, 409, row, Palette::switchGrey, 4));
    EXPECT_TRUE (pixelIs (frame, 411, row, socketFace));
    EXPECT_TRUE (pixelIs (frame, 433, row, socketFace));
    EXPECT_TRUE (pixelIs (frame, 435, row, Palette::switchGrey, 4));
    EXPECT_TRUE (pixelIs (frame, 437, row, Palette::background));
    EXPECT_TRUE (pixelIs (frame, column, 100, Palette::background));
    // The top rim covers 101.4 to 102.6, so rows 101 and 102 are each 0.6 covered: the first
    // blends with the background, the second with the face. At the bottom, 113.4 to 114.6, row 113
    // blends with the face and row 114 with the body.
    EXPECT_TRUE (pixelIs (frame, column, 101, over (Palette::background, Palette::switchGrey.withAlpha (0.6f)), 4));
    EXPECT_TRUE (pixelIs (frame, column, 102, over (socketFace, Palette::switchGrey.withAlpha (0.6f)), 4));
    EXPECT_TRUE (pixelIs (frame, column, 103, socketFace));
    EXPECT_TRUE (pixelIs (frame, column, 112, socketFace));
    EXPECT_TRUE (pixelIs (frame, column, 113, over (socketFace, Palette::switchGrey.withAlpha (0.6f)), 4));
    EXPECT_TRUE (pixelIs (frame, column, 114, over (Palette::bodyInner, Palette::switchGrey.withAlpha (0.6f)), 4));
    EXPECT_TRUE (pixelIs (frame, column, 115, Palette::bodyInner));

    expectDisc (frame, juce::Rectangle<float> (7.0f, 7.0f).withCentre (holeCentre), juce::Colours::black, socketFace, "hole");

    expectTexts (frame, { { "EXP  CC 21", socketLabel, 13.0f, true, Palette::textBright, centred, 0, Palette::background } });
}

TEST_F (MainScreen, NoExpressionTextDrawsNoSocketAndNoLabel)
{
    MainComponentTestAccess::setExpressionText (component, {});
    const auto frame = frameWith (stationStatus (StationState::Ready, -1.0f));

    // From the version line's bottom at 74 to the body's top at 108: the label and the socket's
    // upper half would show here.
    EXPECT_TRUE (inkBounds (frame, { 28, 74, 504, 34 }, Palette::background).isEmpty());
    EXPECT_TRUE (pixelIs (frame, 422, 109, Palette::bodyOuter));
    EXPECT_TRUE (pixelIs (frame, 422, 112, Palette::bodyInner));
}

TEST_F (MainScreen, StatusViewDrawsTheSummaryAndStatusInTheirPlaces)
{
    const auto frame = frameWith (stationStatus (StationState::Busy, 0.5f, "Setting up your footswitch...", "Please don't unplug it."));

    const char* const press[] = { "CC 24", "CC 25", "CC 26", "CC 27" };
    const char* const hold[]  = { "Hold: PC 40", "Hold: PC 41", "Hold: PC 42", "Hold: PC 43" };

    // The socket's rim is centred on its edges, 1.2 pixels wide.
    std::vector<juce::Rectangle<float>> drawn { header, versionArea, card, socket.expanded (0.6f), socketLabel,
                                                channelArea, titleArea, detailArea, usbHintArea };

    for (int i = 0; i < 4; ++i)
    {
        const auto shift = columnStep * (float) i;
        expectTexts (frame, { { press[i], pressA.translated (shift, 0.0f), 15.0f, true, Palette::textBright, centred, 0, Palette::background } });
        expectTexts (frame, { { hold[i], holdA.translated (shift, 0.0f), 14.0f, false, Palette::textDim, centred, 0, Palette::background } });

        drawn.push_back (pressA.translated (shift, 0.0f));
        drawn.push_back (holdA.translated (shift, 0.0f));
    }

    expectTexts (frame, { { "All on MIDI channel 1", channelArea, 12.0f, false, channelColour, juce::Justification::centredTop, 0, Palette::background },
                          { "Setting up your footswitch...", titleArea, 24.0f, true, Palette::textBright, centred, 1, Palette::background },
                          { "Please don't unplug it.", detailArea, 15.0f, false, Palette::textDim, juce::Justification::centredTop, 2, Palette::background },
                          { "Setup uses the USB cable only. Bluetooth isn't needed.", usbHintArea, 12.0f, false, usbHintColour, centred, 0, Palette::background } });

    // Catches anything drawn outside the places listed, which the checks of single texts can't
    // see.
    expectBackgroundOutside (frame, drawn);
}

TEST_F (MainScreen, ChannelLineNamesEveryChannelUnlessAllAgree)
{
    struct Case
    {
        std::array<int, 4> channels;
        const char* line;
    };

    // One differing channel is enough to have all four listed; 10 and 16 cover numbers of two
    // digits.
    const Case cases[] = {
        { { 1, 1, 1, 1 },     "All on MIDI channel 1" },
        { { 10, 10, 10, 10 }, "All on MIDI channel 10" },
        { { 1, 2, 1, 1 },     "MIDI channels: A 1, B 2, C 1, D 1" },
        { { 3, 1, 1, 1 },     "MIDI channels: A 3, B 1, C 1, D 1" },
        { { 1, 1, 1, 16 },    "MIDI channels: A 1, B 1, C 1, D 16" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);

        auto& summaries = MainComponentTestAccess::switchSummaries (component);

        for (size_t i = 0; i < 4; ++i)
            summaries[i].channel = c.channels[i];

        const auto frame = frameWith (stationStatus (StationState::Idle, -1.0f));
        expectTexts (frame, { { c.line, channelArea, 12.0f, false, channelColour, juce::Justification::centredTop, 0, Palette::background } });
    }
}

TEST_F (MainScreen, LongDetailIsSqueezedIntoTwoLinesAboveTheUsbHint)
{
    const juce::String longDetail ("Unplug the footswitch, plug it back in with the USB cable and wait a few seconds. "
                                   "If it's already plugged in, close Brenvo Suite, Gig Performer and any other music apps, "
                                   "then wait a few seconds. Connect it to this unit with a USB cable. Setup starts automatically.");

    const auto frame = frameWith (stationStatus (StationState::Failed, -1.0f, "The settings didn't check out", longDetail));

    expectTexts (frame, { { longDetail, detailArea, 15.0f, false, Palette::textDim, juce::Justification::centredTop, 2, Palette::background } });

    // Takes in the full width from the detail's top at 354 to the hint's at 462, so a third line
    // below 402 or text past the sides would be found.
    const auto ink = inkBounds (frame, { 0, 354, 560, 108 }, Palette::background);
    EXPECT_TRUE (detailArea.toNearestInt().contains (ink)) << ink.toString();
}

//==============================================================================
namespace
{
    enum class Led { off, lit };

    struct LedCase
    {
        const char* what;
        StationState state;
        float progress;
        float phase;
        juce::Colour colour;         // the LED's colour while lit
        std::array<Led, 4> leds;
    };

    // The pulse's alphas fit 0.55 + 0.45 * sin (phase): 0.55 at 0, 1 at halfPi and 0.10 at
    // -halfPi.
    const juce::Colour amber55 = Palette::amber.withAlpha (0.55f);   // pulse at phase 0
    const juce::Colour amber10 = Palette::amber.withAlpha (0.10f);   // pulse at its lowest
    // With a red channel of 74: 255 - 181 / 1.25 = 110.2, cut to 110. For the dim colour below,
    // 0.25 * 0.10 = 0.025 and 255 - 181 / 1.025 = 78.4, cut to 78.
    const juce::Colour idleBright { 110, 112, 116 };    // ledOff brighter by 0.25: 255 - (255 - c) / 1.25
    const juce::Colour idleDim    { 78, 81, 86 };       // ledOff brighter by 0.025

    constexpr auto on = Led::lit, off = Led::off;
}

TEST_F (MainScreen, LedsShowStateAndProgress)
{
    // Among these, only busy cases with progress from 0 to below 1 leave LEDs off, and the lit
    // ones are full amber without a pulse: 0.25 * 4 = 1, 0.5 * 4 = 2, and 0.74 * 4 = 2.96 lights
    // three, so the count isn't cut down. From 1 on all four pulse as they do without progress.
    // Ready and failed ignore both progress and phase, and an unknown state looks like idle.
    const LedCase cases[] = {
        { "ready",                   StationState::Ready,        -1.0f,  halfPi,  Palette::green, { on, on, on, on } },
        { "ready, progress ignored", StationState::Ready,         0.3f,  halfPi,  Palette::green, { on, on, on, on } },
        { "already set up",          StationState::AlreadySetUp, -1.0f,  halfPi,  Palette::green, { on, on, on, on } },
        { "already set up, 0.6",     StationState::AlreadySetUp,  0.6f,  0.0f,    Palette::green, { on, on, on, on } },
        { "failed",                  StationState::Failed,       -1.0f,  halfPi,  Palette::red,   { on, on, on, on } },
        { "failed, 0.5",             StationState::Failed,        0.5f,  0.0f,    Palette::red,   { on, on, on, on } },
        { "busy, no progress",       StationState::Busy,         -1.0f,  0.0f,    amber55,        { on, on, on, on } },
        { "busy, no progress, dim",  StationState::Busy,         -1.0f,  -halfPi, amber10,        { on, on, on, on } },
        { "busy, no progress, full", StationState::Busy,         -1.0f,  halfPi,  Palette::amber, { on, on, on, on } },
        { "busy at 0",               StationState::Busy,          0.0f,  0.0f,    Palette::amber, { off, off, off, off } },
        { "busy at 0.25",            StationState::Busy,          0.25f, 0.0f,    Palette::amber, { on, off, off, off } },
        { "busy at 0.5",             StationState::Busy,          0.5f,  0.0f,    Palette::amber, { on, on, off, off } },
        { "busy at 0.74",            StationState::Busy,          0.74f, 0.0f,    Palette::amber, { on, on, on, off } },
        { "busy at 1",               StationState::Busy,          1.0f,  0.0f,    amber55,        { on, on, on, on } },
        { "busy past 1",             StationState::Busy,          1.5f,  0.0f,    amber55,        { on, on, on, on } },
        { "idle, brightest",         StationState::Idle,         -1.0f,  halfPi,  idleBright,     { on, on, on, on } },
        { "idle, dimmest",           StationState::Idle,         -1.0f,  -halfPi, idleDim,        { on, on, on, on } },
        { "unknown state",           (StationState) 7,            0.5f,  halfPi,  idleBright,     { on, on, on, on } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        MainComponentTestAccess::setPulsePhase (component, c.phase);
        const auto frame = frameWith (stationStatus (c.state, c.progress));

        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE ("LED " + std::to_string (i));

            // The glow keeps alpha 0.25 whatever the LED's own alpha.
            const auto lit = c.leds[(size_t) i] == on;
            const auto glow = lit ? over (Palette::bodyInner, c.colour.withAlpha (0.25f)) : Palette::bodyInner;
            // The LED is painted over its own glow, which shows through when the pulse has lowered
            // the LED's alpha. Unlit, it is plain ledOff on the bare body.
            const auto led = lit ? over (glow, c.colour) : Palette::ledOff;

            const auto column = (int) std::floor (columnCentres[i]);
            EXPECT_TRUE (pixelIs (frame, column, 134, led));
            // 8 pixels left of the centre and, in the next line, 9.5 above it: both lie between
            // the LED's radius of 5 and the glow's of 11.
            EXPECT_TRUE (pixelIs (frame, column - 8, 134, glow));
            EXPECT_TRUE (pixelIs (frame, column, 124, glow));
        }
    }
}

TEST_F (MainScreen, LedsPulseAsAtTheStartAfterSeventeenMillionTicks)
{
    // Busy without progress: all four LEDs pulse through their whole range.
    const auto busy = stationStatus (StationState::Busy, -1.0f);
    // Must equal the step by which a tick advances the phase; the loop below compares against it
    // and divides by it.
    constexpr float step = 0.06f;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // Past the tick at which a phase that only grew would stop advancing in single precision.
    MainComponentTestAccess::setPulsePhase (component, 0.0f);

    // From 2^20 = 1048576 on, floats lie 0.125 apart, so adding 0.06, less than half of that,
    // changes nothing. 17500000 * 0.06 = 1050000 goes past this point.
    for (int i = 0; i < 17'500'000; ++i)
        MainComponentTestAccess::tick (component);

    MainComponent nearStart;
    MainComponentTestAccess::showStatusView (nearStart);

    const int ledA[] = { (int) std::floor (columnCentres[0]), 134 };
    auto previousPhase = MainComponentTestAccess::pulsePhase (component);

    // One whole pulse: each tick advances the phase by the same step, and each frame's LED has
    // the colour that it has at the same phase in the first pulse after opening.
    for (int i = 0; i < 105; ++i)
    {
        // A pulse takes 2 pi / 0.06 = 104.7 ticks, so 105 rounds cover a whole one.
        MainComponentTestAccess::tick (component);
        const auto phase = MainComponentTestAccess::pulsePhase (component);
        SCOPED_TRACE ("phase " + std::to_string (phase));

        ASSERT_GE (phase, 0.0f);
        ASSERT_LT (phase, twoPi);
        // remainder folds the wrap: from 6.25 the phase goes to about 0.027, a difference of
        // -6.223, which becomes 0.06 again.
        EXPECT_NEAR (std::remainder (phase - previousPhase, twoPi), step, 1.0e-4f);
        previousPhase = phase;

        MainComponentTestAccess::setPulsePhase (nearStart, 0.0f);

        // Reaches the phase by ticking from zero, with the nearest whole number of ticks: a phase
        // of 3.0 takes 50. The two phases may then differ by up to about half a step, 0.03.
        // roundToInt runs once, and a count of 0 skips the loop.
        for (int t = juce::roundToInt (phase / step); --t >= 0;)
            MainComponentTestAccess::tick (nearStart);

        MainComponentTestAccess::setStatus (nearStart, busy);
        const auto expected = paintFrame (nearStart).getPixelAt (ledA[0], ledA[1]);

        EXPECT_TRUE (pixelIs (frameWith (busy), ledA[0], ledA[1], expected));
    }
}
