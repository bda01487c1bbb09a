/*
 * Supplies a WindowRenderer when JUCE asks this look for a context that paints into an image; the
 * caller owns it, and origin and clip pass unchanged to JUCE's software renderer beneath.
 */
#pragma once

#include "WindowRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's look, with the window painted through a WindowRenderer. */
class WindowLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn,
                                                                         juce::Point<int> origin,
                                                                         const juce::RectangleList<int>& initialClip) override
    {
        return std::make_unique<WindowRenderer> (imageToRenderOn, origin, initialClip);
    }
};
