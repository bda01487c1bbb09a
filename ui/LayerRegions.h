#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    An opaque picture split into regions of one colour and the rest, so that a frame fills the
    former, as quickly as a bare window fills itself, and copies only the latter from the image.
    Copying a pixel from an image costs about twice as much as filling one.

    The regions are made of square tiles of the picture's area. A tile counts as one colour only
    if every physical pixel that it touches at the image's scale has that colour, so that filling
    it sets each pixel to what the image holds there; the edges between regions may then fall
    inside pixels, at a scale such as 1.25, and the picture stays the same.
*/
class LayerRegions
{
public:
    LayerRegions() = default;

    /** Splits image, which holds area at the given scale. */
    LayerRegions (const juce::Image& image, float scale, juce::Rectangle<int> area);

    /** Draws the picture into g: first the regions of one colour, then the rest from the image. */
    void draw (juce::Graphics& g) const;

private:
    struct Fill
    {
        juce::Colour colour;
        std::vector<juce::Rectangle<int>> rectangles;
    };

    /** A piece of the image and where it goes. */
    struct Copy
    {
        juce::Image pixels;
        juce::AffineTransform transform;
    };

    std::vector<Fill> fills;
    std::vector<Copy> copies;
};
