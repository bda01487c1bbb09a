/*
 * Paints a component from a kept image: remakes the image when its size or scale no longer fits,
 * redraws what validArea lacks, then copies the whole to the target. Invalidating only shrinks
 * validArea, so the redrawing waits for the next paint.
 */
#include "WholePixelCachedImage.h"

#include "JuceCompat.h"

void WholePixelCachedImage::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    const auto imageBounds = bounds * scale;

    // releaseResources drops the image but leaves validArea, so a null image must also lead to the
    // clear below, or the new, blank one would pass as drawn.
    if (image.isNull() || image.getBounds() != imageBounds.withZeroOrigin() || ! JuceCompat::exactlyEqual (scale, keptScale))
    {
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB,
                             std::max (1, imageBounds.getWidth()), std::max (1, imageBounds.getHeight()), ! owner.isOpaque());
        keptScale = scale;
        validArea.clear();
    }

    if (! validArea.containsRectangle (bounds))
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (scale));

        for (const auto& valid : validArea)
            context.excludeClipRectangle (valid);

        if (! owner.isOpaque())
        {
            // Replacing, not blending: transparent black blended over the old pixels would leave
            // them there.
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
        }

        // True leaves out the component's own alpha, which is applied once, in the final copy.
        owner.paintEntireComponent (imageGraphics, true);
    }

    validArea = bounds;

    // The low quality has JUCE copy the picture to the nearest whole pixels rather than resample it.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    // At scale 1.25 a width of 100 is kept as 125 pixels: 100 / 125 = 0.8 undoes the 1.25.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) image.getWidth(),
                                                                 (float) bounds.getHeight() / (float) image.getHeight()));
}
