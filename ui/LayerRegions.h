#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

/**
    An opaque picture kept as regions of one colour and pieces of image for the rest, so that a
    frame fills most of it and copies only the pieces: copying a pixel costs several times as
    much as filling one, in JUCE's renderer as in the window's (see WindowRenderer).

    The regions are made of small tiles of the picture's area. A tile counts as one colour only
    if every physical pixel that it touches at the picture's scale has that colour, so that filling
    it sets each pixel as drawing the picture would; the edges between tiles may then fall inside
    pixels, at a scale such as 1.25, and the picture stays the same.

    The picture is drawn a band at a time, so that only one band's pixels are held besides the
    pieces that are kept.
*/
class LayerRegions
{
public:
    using PaintFunction = std::function<void (juce::Graphics&)>;

    LayerRegions() = default;

    /** Draws the picture of area with paintPicture at the given scale and splits it. */
    LayerRegions (const PaintFunction& paintPicture, juce::Rectangle<int> area, float scale);

    /** Draws the picture into g: first the regions of one colour, then the pieces of image. */
    void draw (juce::Graphics& g) const;

private:
    struct Fill
    {
        juce::Colour colour;
        std::vector<juce::Rectangle<int>> rectangles;
    };

    /** A piece of the picture and where it goes. */
    struct Piece
    {
        juce::Image pixels;
        juce::AffineTransform transform;
    };

    void addFill (juce::Colour colour, juce::Rectangle<int> rectangle);

    std::vector<Fill> fills;
    std::vector<Piece> pieces;
};
