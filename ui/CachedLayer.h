#pragma once

#include "LayerRegions.h"

/**
    A picture that seldom changes, kept so that a frame fills and copies it rather than draws it
    again (see LayerRegions). It is kept at the physical scale of the context it goes into, so
    that the copy is as sharp as drawing the picture there, and drawn afresh when that scale or
    its area changes, or after invalidate().

    The picture must cover every pixel of its area, as it is kept opaque, and the area's corner
    must fall on a whole physical pixel, as a component's does in its window.
*/
class CachedLayer
{
public:
    using PaintFunction = LayerRegions::PaintFunction;

    /** Draws the picture into area of g, first drawing it afresh with paintLayer if it is out of date. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const PaintFunction& paintLayer);

    /** Has the picture drawn afresh before it is next shown. */
    void invalidate() noexcept                { upToDate = false; }

private:
    LayerRegions regions;
    juce::Rectangle<int> keptArea;
    float keptScale = 0.0f;
    bool upToDate = false;
};
