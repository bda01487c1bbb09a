/*
 * Paints newly made MainComponents into images and checks the notice they show. The rectangles and
 * list texts at the top are shared by the tests, so the expected layout is changed in one place.
 * Texts are checked in painted frames, both for standing in their places and for leaving the rest
 * as background, while the button is compared with a JUCE button drawn separately.
 */
#include "ScreenProbes.h"

using namespace ScreenProbes;

namespace
{
    const juce::Rectangle<float> header      { 28.0f, 22.0f, 504.0f, 34.0f };
    const juce::Rectangle<float> versionArea { 28.0f, 56.0f, 504.0f, 18.0f };
    const juce::Rectangle<float> heading     { 28.0f, 104.0f, 504.0f, 32.0f };
    const juce::Rectangle<float> request     { 38.0f, 146.0f, 484.0f, 44.0f };
    // The lines are inset 60 pixels from both sides of the text column: 28 + 60 = 88 on the left
    // and 532 - 60 = 472 on the right. Each begins where the one above ends, 24 pixels further
    // down.
    const juce::Rectangle<float> listLines[] = { { 88.0f, 202.0f, 384.0f, 24.0f },
                                                 { 88.0f, 226.0f, 384.0f, 24.0f },
                                                 { 88.0f, 250.0f, 384.0f, 24.0f } };
    const juce::Rectangle<float> closingLine { 28.0f, 286.0f, 504.0f, 20.0f };
    const juce::Rectangle<int>   buttonArea  { 140, 418, 280, 44 };

    // Spelled as UTF-8 bytes and read through CharPointer_UTF8, because a juce::String made from a
    // plain char pointer expects ASCII.
    const juce::String bullet = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + "  ";

    // Kept in the same order as listLines, since both are indexed together. The squeeze test
    // relies on the last entry being too wide for its line.
    const char* const softwareToClose[] = { "Bt Midi Connector",
                                            "Brenvo Suite",
                                            "Gig Performer or any other music software that uses Bluetooth" };
}

TEST (Notice, TextsAreDrawnInTheirPlacesAndNothingElse)
{
    MainComponent component;
    MainComponentTestAccess::setLogo (component, {});

    // Whatever the engine reports, the notice stays as it is until the user continues.
    StationStatus failed;
    failed.state = StationState::Failed;
    failed.title = "The footswitch didn't answer";
    MainComponentTestAccess::setStatus (component, failed);

    const auto frame = paintFrame (component);
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    const auto& bg = Palette::background;

    expectTexts (frame, { { "Brenvo", header, 24.0f, true, Palette::textBright, left, 0, bg },
                          { "Footswitch setup", header, 13.0f, false, Palette::textDim, juce::Justification::centredRight, 0, bg } });
    expectTexts (frame, { { "v1.0.7  |  built 2026-11-19 10:21", versionArea, 11.0f, false, Palette::textDim.withAlpha (0.7f), left, 0, bg } });
    expectTexts (frame, { { "Before you start", heading, 22.0f, true, Palette::amber, centred, 0, bg } });
    expectTexts (frame, { { "Please close any other software that uses Bluetooth first, so nothing else talks to the "
                            "footswitch while it is being set up:",
                            request, 15.0f, false, Palette::textBright, centred, 2, bg } });

    for (size_t i = 0; i < 3; ++i)
        expectTexts (frame, { { bullet + softwareToClose[i], listLines[i], 15.0f, false, Palette::textDim, left, 1, bg } });

    expectTexts (frame, { { "You can open them again when setup is finished.", closingLine, 13.0f, false,
                            Palette::textDim, centred, 1, bg } });

    expectBackgroundOutside (frame, { header, versionArea, heading, request,
                                      listLines[0], listLines[1], listLines[2], closingLine });
}

TEST (Notice, ListLinesStartSixtyPixelsInAndLineUpOnTheLeft)
{
    MainComponent component;
    const auto frame = paintFrame (component);

    int firstInkColumn[3] = {};

    for (size_t i = 0; i < 3; ++i)
    {
        // Looks 20 pixels further out on either side, from 68 to 492, so that ink straying outside
        // the line is found and not cut off by the search area.
        const auto ink = inkBounds (frame, listLines[i].toNearestInt().expanded (20, 0), Palette::background);
        ASSERT_FALSE (ink.isEmpty());
        firstInkColumn[i] = ink.getX();

        EXPECT_GE (ink.getX(), 88);
        EXPECT_LE (ink.getX(), 91);
        EXPECT_LE (ink.getRight(), 472);
    }

    // Every line starts with the same bullet, so the lines that fit line up exactly. The longest
    // line is squeezed whole, its bullet too, which may start its ink a fraction of a pixel sooner.
    EXPECT_EQ (firstInkColumn[0], firstInkColumn[1]);
    EXPECT_NEAR (firstInkColumn[2], firstInkColumn[0], 1);
}

TEST (Notice, LongestListLineIsSqueezedToShowItsLastWord)
{
    MainComponent component;
    const auto frame = paintFrame (component);

    const auto& line = listLines[2];
    const auto text = bullet + softwareToClose[2];
    const auto font = JuceCompat::font (15.0f);

    // At its natural width the line does not fit, so an ellipsis would take the end of "Bluetooth".
    const auto naturalWidth = JuceCompat::stringWidth (font, text);
    // If the text fitted at its natural width, nothing would be squeezed and the check below would
    // prove nothing, so the test stops here.
    ASSERT_GT (naturalWidth, line.getWidth());

    // Squeezed evenly into the line, the last letter, the "h", ends at the line's right edge. Its
    // stems rise into the upper half of the text, where an ellipsis' dots never reach.
    const auto lastLetterWidth = JuceCompat::stringWidth (font, "h") * line.getWidth() / naturalWidth;
    // The text is centred vertically in its line: with a font height of 15 it starts at 262 - 7.5
    // = 254.5, and the area checked runs from there down to the centre at 262.
    const auto textTop = line.getCentreY() - font.getHeight() / 2.0f;

    const auto lastLetter = juce::Rectangle<float>::leftTopRightBottom (line.getRight() - lastLetterWidth, textTop,
                                                                         line.getRight(), line.getCentreY());
    EXPECT_FALSE (inkBounds (frame, lastLetter.toNearestInt(), Palette::background).isEmpty())
        << "no letter at " << lastLetter.toString();
}

TEST (Notice, ContinueButtonIsJuceDefaultButtonInTheNoticeColours)
{
    MainComponent component;
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds());

    // The same button on its own, in JUCE's default look, on the screen's background.
    juce::TextButton reference ("I've closed them - continue");
    reference.setColour (juce::TextButton::buttonColourId, Palette::green.darker (0.3f));
    reference.setColour (juce::TextButton::textColourOffId, Palette::textBright);
    reference.setSize (buttonArea.getWidth(), buttonArea.getHeight());

    juce::Image expected (juce::Image::ARGB, buttonArea.getWidth(), buttonArea.getHeight(), true);

    {
        juce::Graphics g (expected);
        // The button's rounded corners and smoothed edges let the background through, so it has to
        // be filled in before the button is painted.
        g.fillAll (Palette::background);
        reference.paintEntireComponent (g, true);
    }

    int differing = 0;

    // A distance of 1 passes as rounding. Mismatches are counted so that a failure gives one
    // number instead of up to 280 x 44 = 12320 messages.
    for (int y = 0; y < buttonArea.getHeight(); ++y)
        for (int x = 0; x < buttonArea.getWidth(); ++x)
            if (channelDistance (snapshot.getPixelAt (buttonArea.getX() + x, buttonArea.getY() + y), expected.getPixelAt (x, y)) > 1)
                ++differing;

    EXPECT_EQ (differing, 0);

    // Around the button only the background.
    for (int x = buttonArea.getX() - 2; x < buttonArea.getRight() + 2; ++x)
    {
        // getBottom and getRight lie just past the button, so the rows checked are 417 and 462 and
        // the columns 139 and 420.
        EXPECT_TRUE (pixelIs (snapshot, x, buttonArea.getY() - 1, Palette::background));
        EXPECT_TRUE (pixelIs (snapshot, x, buttonArea.getBottom(), Palette::background));
    }

    for (int y = buttonArea.getY(); y < buttonArea.getBottom(); ++y)
    {
        EXPECT_TRUE (pixelIs (snapshot, buttonArea.getX() - 1, y, Palette::background));
        EXPECT_TRUE (pixelIs (snapshot, buttonArea.getRight(), y, Palette::background));
    }
}
