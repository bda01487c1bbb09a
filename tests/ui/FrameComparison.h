#pragma once

#include <gtest/gtest.h>

#include "ui/WindowRenderer.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/**
    Paints frames the way a window does, at a given scale into an image of a given pixel format,
    and compares two of them pixel for pixel.
*/
namespace FrameComparison
{
    /** A colour that no picture here uses: a pixel left unpainted keeps it. */
    const juce::Colour unpainted { 0xffff00ff };

    /** Which renderer paints a frame: JUCE's own, or the one the program's window paints with. */
    enum class Renderer { juce, window };

    /** An image of the logical size times scale, filled with `unpainted`, painted by paint with
        the scale applied, as a window on a screen of that scale paints.
    */
    inline juce::Image paintFrame (juce::Image::PixelFormat format, juce::Rectangle<int> logicalSize, float scale,
                                   const std::function<void (juce::Graphics&)>& paint, Renderer renderer = Renderer::juce)
    {
        const auto physical = logicalSize * scale;
        juce::Image frame (format, physical.getWidth(), physical.getHeight(), false);
        frame.clear (frame.getBounds(), unpainted);

        const auto context = renderer == Renderer::window ? std::make_unique<WindowRenderer> (frame)
                                                          : std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (frame);
        juce::Graphics g (*context);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
        return frame;
    }

    /** Whether two frames hold the same pixels; otherwise how many differ and where the first is. */
    inline ::testing::AssertionResult samePixels (const juce::Image& actual, const juce::Image& expected)
    {
        if (actual.getBounds() != expected.getBounds())
            return ::testing::AssertionFailure() << "sizes differ: " << actual.getBounds().toString()
                                                 << " and " << expected.getBounds().toString();

        int differing = 0;
        juce::Point<int> first;

        for (int y = 0; y < actual.getHeight(); ++y)
        {
            for (int x = 0; x < actual.getWidth(); ++x)
            {
                if (actual.getPixelAt (x, y) != expected.getPixelAt (x, y) && differing++ == 0)
                    first = { x, y };
            }
        }

        if (differing == 0)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first.toString() << ": "
                                             << actual.getPixelAt (first.x, first.y).toDisplayString (true) << " instead of "
                                             << expected.getPixelAt (first.x, first.y).toDisplayString (true);
    }
}
