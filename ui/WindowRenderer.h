#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    JUCE's software renderer, with quicker ways to fill a rectangle with an opaque colour and to
    draw an RGB image at whole pixels when the target is an ARGB image: row by row, where JUCE
    goes pixel by pixel through its clip regions and edge tables. The pixels come out the same.

    JUCE's X11 windows render into ARGB images, and the window fills and copies its cached picture
    (see LayerRegions) this way on every frame. Anything else, and any other target, such as
    Windows' RGB images, is left to JUCE.
*/
class WindowRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit WindowRenderer (const juce::Image& imageToRenderOn);
    WindowRenderer (const juce::Image& imageToRenderOn, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);

    using LowLevelGraphicsSoftwareRenderer::fillRect;
    void fillRect (const juce::Rectangle<int>& area, bool replaceContents) override;
    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override;

    /** Fills the part of area within clip in an ARGB target with an opaque colour, as JUCE fills
        it; returns false, filling nothing, for other pixel formats.
    */
    static bool fillArgb (juce::Rectangle<int> area, juce::Colour colour,
                          const juce::RectangleList<int>& clip, const juce::Image& target);

    /** Copies the pixels of an RGB image placed at position that fall within clip into an ARGB
        target, as JUCE draws them there; returns false, copying nothing, for other pixel formats.
    */
    static bool copyRgbIntoArgb (const juce::Image& image, juce::Point<int> position,
                                 const juce::RectangleList<int>& clip, const juce::Image& target);
};
