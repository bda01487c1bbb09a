#include "FrameComparison.h"
#include "ui/JuceCompat.h"
#include "ui/WholePixelCachedImage.h"

#include <cmath>

using namespace FrameComparison;

namespace
{
    /** A button-like picture with transparent corners, anti-aliased edges and text, which counts
        how often it is drawn.
    */
    struct Badge final : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.setColour (colour);
            g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 6.0f);
            g.setColour (juce::Colours::white);
            g.setFont (JuceCompat::font (15.0f));
            g.drawText ("continue", getLocalBounds(), juce::Justification::centred, false);
        }

        juce::Colour colour { 0xff3f8a62 };
        int paints = 0;
    };

    /** A parent that fills its bounds, with a badge that sits between physical pixels at 1.25 and
        1.75 (its corner at 37.5 and 52.5 physical pixels down) and on whole ones at 1, 1.5 and 2.
    */
    struct Parent final : public juce::Component
    {
        Parent()
        {
            badge.setBounds (20, 30, 120, 28);
            addAndMakeVisible (badge);
            setSize (200, 90);
        }

        void paint (juce::Graphics& g) override      { g.fillAll (juce::Colour (0xff17181b)); }

        Badge badge;
    };

    /** The frame that the parent and the badge would give, the badge's own picture at the scale
        placed on the physical pixel nearest to its corner.
    */
    juce::Image expectedFrame (Parent& parent, float scale)
    {
        const auto pictureBounds = parent.badge.getLocalBounds() * scale;
        juce::Image picture (juce::Image::ARGB, pictureBounds.getWidth(), pictureBounds.getHeight(), true);

        {
            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale (scale));
            parent.badge.paintEntireComponent (g, true);
        }

        // Half a pixel goes down and right, as JUCE rounds an image's place.
        const auto nearest = [scale] (int v) { return (int) std::floor ((float) v * scale + 0.5f); };
        const juce::Point<int> corner (nearest (parent.badge.getX()), nearest (parent.badge.getY()));

        return paintFrame (juce::Image::ARGB, parent.getLocalBounds(), scale, [&] (juce::Graphics& g)
        {
            parent.paint (g);
            g.addTransform (juce::AffineTransform::scale (1.0f / scale));
            g.drawImageAt (picture, corner.x, corner.y);
        });
    }
}

TEST (WholePixelCachedImage, ThePictureIsCopiedOntoTheNearestWholePixelsAtEachScale)
{
    for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));

        Parent parent;
        parent.badge.setCachedComponentImage (new WholePixelCachedImage (parent.badge));

        const auto frame = paintFrame (juce::Image::ARGB, parent.getLocalBounds(), scale,
                                       [&] (juce::Graphics& g) { parent.paintEntireComponent (g, true); });

        EXPECT_TRUE (samePixels (frame, expectedFrame (parent, scale)));

        // Where the corner is on a whole pixel, it is what drawing the badge afresh gives.
        if (std::abs (parent.badge.getY() * scale - std::round (parent.badge.getY() * scale)) < 0.01f)
        {
            Parent uncached;
            EXPECT_TRUE (samePixels (frame, paintFrame (juce::Image::ARGB, parent.getLocalBounds(), scale,
                                                        [&] (juce::Graphics& g) { uncached.paintEntireComponent (g, true); })));
        }
    }
}

TEST (WholePixelCachedImage, ThePictureIsDrawnAfreshOnlyWhenTheComponentIsRepaintedOrTheScaleChanges)
{
    Parent parent;
    parent.badge.setCachedComponentImage (new WholePixelCachedImage (parent.badge));

    struct Step
    {
        const char* what;
        float scale;
        std::function<void()> change;
        int paintsOfTheBadge;
    };

    const Step steps[] = {
        { "first frame",          1.25f, [] {},                                   1 },
        { "nothing changed",      1.25f, [] {},                                   0 },
        { "the parent repainted", 1.25f, [&] { parent.repaint(); },               0 },
        { "its colour changed",   1.25f, [&] { parent.badge.colour = juce::Colours::darkred; parent.badge.repaint(); }, 1 },
        { "nothing changed",      1.25f, [] {},                                   0 },
        { "another scale",        2.0f,  [] {},                                   1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();

        const auto paintsBefore = parent.badge.paints;
        const auto frame = paintFrame (juce::Image::ARGB, parent.getLocalBounds(), step.scale,
                                       [&] (juce::Graphics& g) { parent.paintEntireComponent (g, true); });

        EXPECT_EQ (parent.badge.paints - paintsBefore, step.paintsOfTheBadge);
        EXPECT_TRUE (samePixels (frame, expectedFrame (parent, step.scale)));
    }
}
