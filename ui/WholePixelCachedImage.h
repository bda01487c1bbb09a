#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A component's picture, kept as JUCE's setBufferedToImage keeps it, at the physical scale of
    the context it goes into, and drawn afresh only where the component has been repainted.

    JUCE resamples its kept picture when the component's corner falls between physical pixels,
    as the continue button's does at 125 % and 175 %: the button comes out blurred by half a
    pixel, at several times the cost of a copy. This one is copied onto the nearest whole pixels
    instead, so the component stays sharp, at most half a physical pixel from where it lies.
*/
class WholePixelCachedImage final : public juce::CachedComponentImage
{
public:
    explicit WholePixelCachedImage (juce::Component& componentToKeep) noexcept  : owner (componentToKeep) {}

    void paint (juce::Graphics& g) override;

    bool invalidateAll() override                                   { validArea.clear(); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override     { validArea.subtract (area); return true; }
    void releaseResources() override                                { image = {}; }

private:
    juce::Component& owner;
    juce::Image image;
    float keptScale = 0.0f;
    juce::RectangleList<int> validArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WholePixelCachedImage)
};
