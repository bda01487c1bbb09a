#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    JUCE's software renderer, with quicker ways to fill a rectangle with an opaque colour and to
    draw an RGB image at whole pixels: row by row, where JUCE goes pixel by pixel through its
    clip regions and edge tables. The pixels come out the same.

    The quick paths take any transform that puts the rectangle or the image on whole pixels of
    the target, such as a window's display scale undone again (see LayerRegions), and ARGB and
    RGB targets alike: JUCE's X11 windows render into ARGB images, its Windows ones into RGB.
    Anything else is left to JUCE.
*/
class WindowRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit WindowRenderer (const juce::Image& imageToRenderOn);
    WindowRenderer (const juce::Image& imageToRenderOn, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);

    using LowLevelGraphicsSoftwareRenderer::fillRect;
    void fillRect (const juce::Rectangle<int>& area, bool replaceContents) override;
    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override;

    /** How many fills and images took the quick paths since this renderer was made. */
    int getQuickPaintCount() const noexcept     { return quickPaintCount; }

    /** Fills the part of area within clip in an ARGB or RGB target with an opaque colour, as JUCE
        fills it; returns false, filling nothing, for other pixel formats.
    */
    static bool fillOpaque (juce::Rectangle<int> area, juce::Colour colour,
                            const juce::RectangleList<int>& clip, const juce::Image& target);

    /** Copies the pixels of an RGB image placed at position that fall within clip into an ARGB or
        RGB target, as JUCE draws them there; returns false, copying nothing, for other pixel formats.
    */
    static bool copyRgb (const juce::Image& image, juce::Point<int> position,
                         const juce::RectangleList<int>& clip, const juce::Image& target);

private:
    int quickPaintCount = 0;
};
