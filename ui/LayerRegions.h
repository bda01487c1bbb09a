#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

/**
    An opaque picture kept as regions of one colour and pieces of image for the rest, so that a
    frame fills most of it and copies only the pieces: copying a pixel costs several times as
    much as filling one, in JUCE's renderer as in the window's (see WindowRenderer).

    Everything is kept in the physical pixels of the picture's scale: the regions are made of
    small tiles of pixels, and a frame undoes the scale before it fills and copies them, so that
    each lands on whole pixels and no renderer's rounding of scaled rectangles can move an edge.

    The picture is drawn a band at a time, so that only one band's pixels are held besides the
    pieces that are kept. Each band is drawn with the very transform of a frame at that scale,
    so that its pixels come out as the frame's would, to the last bit.
*/
class LayerRegions
{
public:
    using PaintFunction = std::function<void (juce::Graphics&)>;

    LayerRegions() = default;

    /** Draws the picture of area with paintPicture at the given scale and splits it. */
    LayerRegions (const PaintFunction& paintPicture, juce::Rectangle<int> area, float scale);

    /** Draws the picture into g, whose scale must be the one it was made at: first the regions of
        one colour, then the pieces of image.
    */
    void draw (juce::Graphics& g) const;

    /** How many fills and copies draw() makes. */
    int getNumberOfDraws() const noexcept;

private:
    struct Fill
    {
        juce::Colour colour;
        std::vector<juce::Rectangle<int>> rectangles;
    };

    /** A piece of the picture and the pixel where its corner goes. */
    struct Piece
    {
        juce::Image pixels;
        juce::Point<int> position;
    };

    void addFill (juce::Colour colour, juce::Rectangle<int> rectangle);

    float scale = 1.0f;
    std::vector<Fill> fills;
    std::vector<Piece> pieces;
};
