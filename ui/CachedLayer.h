#pragma once

#include "LayerRegions.h"

#include <functional>

/**
    A picture that seldom changes, kept in an image so that a frame copies it rather than draws it
    again. The image has the physical scale of the context it is copied into, so that the copy is
    as sharp as drawing the picture there. It is drawn afresh when that scale or its size changes,
    or after invalidate().

    The picture must cover every pixel of its area, as the image is opaque, and the area's corner
    must fall on a whole physical pixel, as a component's does in its window.
*/
class CachedLayer
{
public:
    using PaintFunction = std::function<void (juce::Graphics&)>;

    /** Copies the picture into area of g, first drawing it with paintLayer if it is out of date. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const PaintFunction& paintLayer);

    /** Has the picture drawn afresh before it is next copied. */
    void invalidate() noexcept                { upToDate = false; }

private:
    juce::Image image;
    LayerRegions regions;
    bool upToDate = false;
};
