#pragma once

#include "MainComponentTestAccess.h"
#include "ui/JuceCompat.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

/**
    Helpers for checking a painted frame pixel by pixel.

    A frame is what MainComponent::paint draws into an image of the component's size. Shapes are
    checked by probing pixels at their edges and centres; texts by drawing the expected text on its
    own with the expected font, colour and rectangle, and comparing that picture with the frame.
*/
namespace ScreenProbes
{
    /** One call of paint, without the child button, into a fresh image. */
    inline juce::Image paintFrame (MainComponent& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paint (g);
        return image;
    }

    /** top, with its own alpha, laid over an opaque colour. */
    inline juce::Colour over (juce::Colour under, juce::Colour top)
    {
        const auto a = top.getFloatAlpha();
        const auto mix = [a] (juce::uint8 u, juce::uint8 t) { return (juce::uint8) std::lround (u + (t - u) * a); };

        return juce::Colour (mix (under.getRed(), top.getRed()),
                             mix (under.getGreen(), top.getGreen()),
                             mix (under.getBlue(), top.getBlue()));
    }

    inline int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()),
                           std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }

    inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
    {
        const auto actual = image.getPixelAt (x, y);

        if (channelDistance (actual, expected) <= tolerance)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                             << actual.toDisplayString (false) << ", expected "
                                             << expected.toDisplayString (false);
    }

    /** A pixel that an edge crosses: clearly neither of the two colours it lies between. */
    inline ::testing::AssertionResult pixelIsBetween (const juce::Image& image, int x, int y, juce::Colour a, juce::Colour b)
    {
        const auto actual = image.getPixelAt (x, y);
        const auto margin = channelDistance (a, b) / 5;

        if (channelDistance (actual, a) > margin && channelDistance (actual, b) > margin)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                             << actual.toDisplayString (false) << ", expected a blend of "
                                             << a.toDisplayString (false) << " and " << b.toDisplayString (false);
    }

    /** Checks the pixels on both sides of a shape's edge where it crosses one row or column.

        Probing along the row `line` (horizontal = true) or along the column `line`, the edge lies
        at `edge`; insideIsBelow tells whether the shape is on the side of smaller coordinates.
        The pixel wholly on the inner side must be `inside`, the one wholly on the outer side
        `outside`, and a pixel that the edge cuts must be a blend of the two. Anti-aliasing thus
        pins the edge to the half pixel.
    */
    inline void expectEdge (const juce::Image& image, bool horizontal, int line, float edge, bool insideIsBelow,
                            juce::Colour inside, juce::Colour outside, float curvature, const juce::String& what)
    {
        SCOPED_TRACE (what.toStdString());

        // A curved edge leaves part of the pixels next to it uncovered: the tighter, the more.
        const auto tolerance = 3 + (int) ((float) channelDistance (inside, outside) * juce::jmax (0.04f, curvature));

        const auto at = [&] (int position, juce::Colour colour)
        {
            return horizontal ? pixelIs (image, position, line, colour, tolerance)
                              : pixelIs (image, line, position, colour, tolerance);
        };

        const auto firstCut = (int) std::floor (edge);
        const auto isWhole = JuceCompat::exactlyEqual ((float) firstCut, edge);

        const auto lowSide  = firstCut - 1;
        const auto highSide = isWhole ? firstCut : firstCut + 1;

        EXPECT_TRUE (at (lowSide,  insideIsBelow ? inside : outside));
        EXPECT_TRUE (at (highSide, insideIsBelow ? outside : inside));

        if (! isWhole)
        {
            EXPECT_TRUE (horizontal ? pixelIsBetween (image, firstCut, line, inside, outside)
                                    : pixelIsBetween (image, line, firstCut, inside, outside));
        }
    }

    /** Checks a filled circle at its leftmost, rightmost, top and bottom edges. */
    inline void expectDisc (const juce::Image& image, juce::Rectangle<float> bounds,
                            juce::Colour inside, juce::Colour outside, const juce::String& what)
    {
        const auto centreRow = (int) std::floor (bounds.getCentreY());
        const auto centreColumn = (int) std::floor (bounds.getCentreX());
        const auto curvature = 1.0f / bounds.getWidth();

        expectEdge (image, true,  centreRow,    bounds.getX(),      false, inside, outside, curvature, what + " left");
        expectEdge (image, true,  centreRow,    bounds.getRight(),  true,  inside, outside, curvature, what + " right");
        expectEdge (image, false, centreColumn, bounds.getY(),      false, inside, outside, curvature, what + " top");
        expectEdge (image, false, centreColumn, bounds.getBottom(), true,  inside, outside, curvature, what + " bottom");
    }

    /** Checks the middle of each side of a filled rectangle (rounded corners are left alone). */
    inline void expectBox (const juce::Image& image, juce::Rectangle<float> bounds,
                           juce::Colour inside, juce::Colour outside, const juce::String& what)
    {
        const auto middleRow = (int) std::floor (bounds.getCentreY());
        const auto middleColumn = (int) std::floor (bounds.getCentreX());

        expectEdge (image, true,  middleRow,    bounds.getX(),      false, inside, outside, 0.0f, what + " left");
        expectEdge (image, true,  middleRow,    bounds.getRight(),  true,  inside, outside, 0.0f, what + " right");
        expectEdge (image, false, middleColumn, bounds.getY(),      false, inside, outside, 0.0f, what + " top");
        expectEdge (image, false, middleColumn, bounds.getBottom(), true,  inside, outside, 0.0f, what + " bottom");
    }

    //==============================================================================
    /** A text as it should appear: what, where, in which font and colour, on which ground. */
    struct ExpectedText
    {
        juce::String text;
        juce::Rectangle<float> area;
        float fontHeight;
        bool bold;
        juce::Colour colour;
        juce::Justification justification;
        int fittedLines;     // 0: drawn with drawText and an ellipsis; otherwise drawFittedText's line limit
        juce::Colour ground;
    };

    inline void drawExpected (juce::Graphics& g, const ExpectedText& t)
    {
        g.setColour (t.colour);
        g.setFont (JuceCompat::font (t.fontHeight, t.bold ? juce::Font::bold : juce::Font::plain));

        if (t.fittedLines == 0)
            g.drawText (t.text, t.area, t.justification, true);
        else
            g.drawFittedText (t.text, t.area.toNearestInt(), t.justification, t.fittedLines, 0.0f);
    }

    /** The pixels a text touches when drawn alone on its ground. */
    inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> region, juce::Colour ground)
    {
        juce::Rectangle<int> ink;

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (image.getPixelAt (x, y) != ground)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

        return ink;
    }

    /** Compares the frame, around the texts' rectangles, with the texts drawn alone on their
        ground. Texts that share a rectangle are given together.
    */
    inline void expectTexts (const juce::Image& frame, const std::vector<ExpectedText>& texts)
    {
        juce::Image reference (juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true);
        juce::Rectangle<float> area;
        juce::String what;

        {
            juce::Graphics g (reference);
            g.fillAll (texts.front().ground);

            for (const auto& t : texts)
            {
                drawExpected (g, t);
                area = area.isEmpty() ? t.area : area.getUnion (t.area);
                what << "\"" << t.text << "\" ";
            }
        }

        SCOPED_TRACE (what.toStdString());

        // A little to the sides as well, so that a text drawn off its place is caught too.
        const auto region = area.getSmallestIntegerContainer().expanded (3, 0).getIntersection (frame.getBounds());

        ASSERT_FALSE (inkBounds (reference, region, texts.front().ground).isEmpty()) << "the expected texts draw nothing";

        int differing = 0;
        juce::Point<int> first;

        for (int y = region.getY(); y < region.getBottom(); ++y)
        {
            for (int x = region.getX(); x < region.getRight(); ++x)
            {
                if (channelDistance (frame.getPixelAt (x, y), reference.getPixelAt (x, y)) > 1)
                {
                    if (differing++ == 0)
                        first = { x, y };
                }
            }
        }

        EXPECT_EQ (differing, 0) << "first differing pixel at (" << first.x << ", " << first.y << ")";
    }

    /** Every pixel outside the given rectangles is the background: nothing is drawn elsewhere. */
    inline void expectBackgroundOutside (const juce::Image& frame, const std::vector<juce::Rectangle<float>>& drawnAreas)
    {
        int stray = 0;
        juce::Point<int> first;

        for (int y = 0; y < frame.getHeight(); ++y)
        {
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const juce::Point<float> centre ((float) x + 0.5f, (float) y + 0.5f);
                bool covered = false;

                // A pixel merely touched by an area's anti-aliased edge counts as inside it.
                for (const auto& area : drawnAreas)
                    covered = covered || area.expanded (1.0f).contains (centre);

                if (! covered && frame.getPixelAt (x, y) != Palette::background)
                {
                    if (stray++ == 0)
                        first = { x, y };
                }
            }
        }

        EXPECT_EQ (stray, 0) << "first stray pixel at (" << first.x << ", " << first.y << ")";
    }
}
