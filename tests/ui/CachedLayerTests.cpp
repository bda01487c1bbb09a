/*
 * Checks that drawing a picture through a cached layer, or through the regions it is split into,
 * gives the same pixels as drawing it directly. paintPicture is the main subject; paintFrame
 * renders it at a scale and pixel format, once directly and once through the class under test, and
 * samePixels compares the two. Some tests also count how often the picture is drawn or how many
 * draws take the renderer's quick path, since a correct frame alone wouldn't show that either
 * saving works.
 */
#include "FrameComparison.h"
#include "ui/CachedLayer.h"
#include "ui/JuceCompat.h"

using namespace FrameComparison;

namespace
{
    // Both sides give whole pixels at every scale used here: at 1.75 the frame is 525 x 350.
    const juce::Rectangle<int> area { 0, 0, 300, 200 };

    /** A picture with what the window has: large areas of one colour, shapes with anti-aliased
        edges at fractions of a pixel, translucent colours, an image and text.
    */
    void paintPicture (juce::Graphics& g)
    {
        // An opaque base over the whole clip, so that no pixel keeps the colour paintFrame fills
        // the frame with.
        g.fillAll (juce::Colour (0xff17181b));

        g.setColour (juce::Colour (0xff52392e));
        g.fillRoundedRectangle ({ 20.5f, 30.25f, 200.0f, 120.0f }, 10.0f);

        g.setColour (juce::Colour (0xff9a9da3));
        g.fillEllipse (47.5f, 91.0f, 40.0f, 40.0f);

        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawRoundedRectangle ({ 231.3f, 12.0f, 26.0f, 12.0f }, 2.5f, 1.2f);

        juce::Image logo (juce::Image::ARGB, 50, 11, true);
        juce::Graphics (logo).fillCheckerBoard (logo.getBounds().toFloat(), 3.0f, 3.0f,
                                                juce::Colours::orange, juce::Colours::transparentBlack);
        // Stretched by about 1.23 each way, from 50 x 11 to 61.3 x 13.5, so the copy has to
        // reproduce resampled pixels too.
        g.drawImage (logo, { 230.0f, 150.0f, 61.3f, 13.5f });

        g.setColour (juce::Colour (0xfff2f2f2));
        g.setFont (JuceCompat::font (15.0f, juce::Font::bold));
        g.drawText ("Footswitch 1234", juce::Rectangle<float> (24.0f, 160.0f, 180.0f, 20.0f),
                    juce::Justification::centredLeft, true);
    }
}

TEST (CachedLayer, CopyEqualsThePictureDrawnDirectlyAtEachScaleAndPixelFormat)
{
    struct Case
    {
        float scale;
        juce::Image::PixelFormat format;
    };

    const Case cases[] = {
        { 1.0f,  juce::Image::ARGB }, { 1.0f,  juce::Image::RGB },
        { 1.25f, juce::Image::ARGB }, { 1.5f,  juce::Image::RGB },
        { 1.75f, juce::Image::ARGB }, { 2.0f,  juce::Image::ARGB },
        { 2.0f,  juce::Image::RGB },  { 3.0f,  juce::Image::ARGB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + std::to_string (c.scale) + (c.format == juce::Image::RGB ? ", RGB" : ", ARGB"));

        CachedLayer layer;
        const auto direct = paintFrame (c.format, area, c.scale, paintPicture);

        // The first frame draws the image, the second only copies it.
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_TRUE (samePixels (paintFrame (c.format, area, c.scale, [&] (juce::Graphics& g) { layer.draw (g, area, paintPicture); }),
                                     direct));
    }
}

TEST (LayerRegions, EachFillAndCopyLandsOnWholePixelsAndTakesTheWindowRenderersQuickPaths)
{
    for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f })
    {
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        {
            SCOPED_TRACE ("scale " + std::to_string (scale) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));

            const LayerRegions regions (paintPicture, area, scale);
            // With a single draw, the count compared below would say nothing about how the picture
            // was split.
            ASSERT_GT (regions.getNumberOfDraws(), 1);

            int quickPaints = 0;
            const auto frame = paintFrame (format, area, scale, [&] (juce::Graphics& g)
            {
                // Casting to a reference throws if the context is another renderer, so the count
                // can't come from the wrong one.
                const auto& renderer = dynamic_cast<const WindowRenderer&> (g.getInternalContext());
                regions.draw (g);
                // Read inside the callback, as paintFrame destroys the renderer on returning. Each
                // frame has a new renderer, so the count covers this drawing alone.
                quickPaints = renderer.getQuickPaintCount();
            }, Renderer::window);

            EXPECT_EQ (quickPaints, regions.getNumberOfDraws());
            EXPECT_TRUE (samePixels (frame, paintFrame (format, area, scale, paintPicture)));
        }
    }
}

TEST (CachedLayer, PictureIsDrawnAfreshOnlyWhenScaleOrSizeChangesOrWhenInvalidated)
{
    CachedLayer layer;
    int timesDrawn = 0;
    juce::Colour colour (0xff204060);

    // Captures by reference: a later change of colour shows only once the layer calls this again.
    const auto paintCounted = [&] (juce::Graphics& g)
    {
        ++timesDrawn;
        g.fillAll (colour);
    };

    struct Step
    {
        const char* what;
        float scale;
        juce::Rectangle<int> size;
        bool invalidate;
        bool drawsAfresh;
    };

    // Going back to scale 1 counts as a change too: the layer isn't expected to keep images of
    // earlier scales.
    const Step steps[] = {
        { "first frame",         1.0f, area,                     false, true },
        { "same again",          1.0f, area,                     false, false },
        { "and again",           1.0f, area,                     false, false },
        { "twice the scale",     2.0f, area,                     false, true },
        { "same scale",          2.0f, area,                     false, false },
        { "back to scale 1",     1.0f, area,                     false, true },
        { "larger",              1.0f, area.withWidth (320),     false, true },
        { "same size",           1.0f, area.withWidth (320),     false, false },
        { "invalidated",         1.0f, area.withWidth (320),     true,  true },
        { "after invalidating",  1.0f, area.withWidth (320),     false, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);

        if (step.invalidate)
        {
            layer.invalidate();
            // The new colour makes a stale image visible: if invalidate did nothing, the frame
            // would still be in the old colour.
            colour = colour.brighter();
        }

        const auto before = timesDrawn;
        const auto frame = paintFrame (juce::Image::ARGB, step.size, step.scale,
                                       [&] (juce::Graphics& g) { layer.draw (g, step.size, paintCounted); });

        // Drawn a band at a time: afresh means drawn at all.
        EXPECT_EQ (timesDrawn > before, step.drawsAfresh);

        // Every pixel is painted, in the colour of the latest drawing.
        EXPECT_TRUE (samePixels (frame, paintFrame (juce::Image::ARGB, step.size, step.scale,
                                                    [&] (juce::Graphics& g) { g.fillAll (colour); })));
    }
}

TEST (CachedLayer, AreaAwayFromTheOriginIsCopiedToItsPlace)
{
    // Holds the placed area, 24 to 324 by 40 to 240, with a margin on each side. At 1.25 its
    // corner lands on pixel 30, 50.
    const juce::Rectangle<int> frameSize { 0, 0, 340, 260 };
    // At each scale below the corner falls on a whole physical pixel, as the window's does.
    const auto placed = area.withPosition (24, 40);

    const auto paintPlaced = [&] (juce::Graphics& g)
    {
        // The layer expects the picture in the frame's own coordinates, not its area's, so the
        // painter moves the origin itself.
        g.setOrigin (placed.getPosition());
        paintPicture (g);
    };

    for (const auto scale : { 1.0f, 1.25f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));

        CachedLayer layer;

        const auto frame = paintFrame (juce::Image::ARGB, frameSize, scale, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::black);
            layer.draw (g, placed, paintPlaced);
        });

        const auto direct = paintFrame (juce::Image::ARGB, frameSize, scale, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::black);
            const juce::Graphics::ScopedSaveState state (g);
            // paintPicture begins by filling the whole clip; without this limit it would cover the
            // black margin, which the layer must leave alone.
            g.reduceClipRegion (placed);
            paintPlaced (g);
        });

        EXPECT_TRUE (samePixels (frame, direct));
    }
}
