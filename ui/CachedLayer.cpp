#include "CachedLayer.h"

void CachedLayer::draw (juce::Graphics& g, juce::Rectangle<int> area, const PaintFunction& paintLayer)
{
    if (area.isEmpty())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto imageBounds = area.withZeroOrigin() * scale;

    if (image.isNull() || image.getBounds() != imageBounds)
    {
        // A software image whatever the platform, so that the picture is drawn by the same
        // renderer as the frame it goes into, pixel for pixel.
        image = juce::Image (juce::Image::RGB, imageBounds.getWidth(), imageBounds.getHeight(), false,
                             juce::SoftwareImageType());
        upToDate = false;
    }

    if (! upToDate)
    {
        {
            juce::Graphics imageGraphics (image);
            imageGraphics.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                            .scaled (scale));
            paintLayer (imageGraphics);
        }

        regions = LayerRegions (image, scale, area);
        upToDate = true;
    }

    regions.draw (g);
}
