#include "CachedLayer.h"

#include "JuceCompat.h"

void CachedLayer::draw (juce::Graphics& g, juce::Rectangle<int> area, const PaintFunction& paintLayer)
{
    if (area.isEmpty())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! upToDate || area != keptArea || ! JuceCompat::exactlyEqual (scale, keptScale))
    {
        // The old pieces go first, so that they and the new ones are never held together.
        regions = {};
        regions = LayerRegions (paintLayer, area, scale);
        keptArea = area;
        keptScale = scale;
        upToDate = true;
    }

    regions.draw (g);
}
