/*
 * Checks that WindowRenderer leaves exactly the pixels that JUCE's software renderer would, and
 * that it takes its quick paths where it is expected to. Both renderers run the same drawing code
 * on identical random backgrounds, and the two images are compared. The quick-paint count is
 * checked beside the pixels because a drawing that fell back to JUCE's slower way would still look
 * right. Two further tests call the static fill and copy functions directly, where a format they
 * refuse must leave the target as it was.
 */
#include "FrameComparison.h"
#include "ui/WindowRenderer.h"

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

using namespace FrameComparison;

namespace
{
    /** An image of random pixels: each byte of an RGB one, any colour of an ARGB one. */
    juce::Image randomImage (juce::Image::PixelFormat format, int width, int height, juce::int64 seed)
    {
        // The memory is not cleared, which is fine only because the loops below set every pixel.
        juce::Image image (format, width, height, false, juce::SoftwareImageType());
        juce::Random random (seed);

        // The same format, size and seed give the same image again, which the comparisons rely on.
        // An image that is not RGB takes a second random number per pixel for its alpha, so one
        // seed gives different colours in different formats. A single-channel image keeps just
        // that alpha.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt())
                                            .withAlpha (format == juce::Image::RGB ? 1.0f : random.nextFloat()));

        return image;
    }

    // The coordinates in the cases are chosen against this size: column 119 and row 79 are the
    // last ones inside.
    const juce::Rectangle<int> targetArea { 0, 0, 120, 80 };

    /** What a window's context starts with: its image's corner at -origin of the window's area,
        and a clip of the parts to paint.
    */
    const juce::Point<int> windowOrigin { -10, -20 };
    // In the target's pixels. The two rectangles leave columns 70 to 79 unpainted, and from column
    // 80 on they admit only rows 10 to 59, so a drawing that crosses the gap shows whether the
    // clip is kept.
    const juce::RectangleList<int> windowClip = []
    {
        juce::RectangleList<int> clip ({ 0, 0, 70, 80 });
        clip.add ({ 80, 10, 40, 50 });
        return clip;
    }();

    /** The target's pixels after draw, through the given renderer, on a background of random pixels
        so that a pixel written where nothing is drawn shows; and for the window's renderer, how
        many fills and images took its quick paths.
    */
    template <class Renderer>
    std::pair<juce::Image, int> drawnWith (juce::Image::PixelFormat targetFormat, bool asTheWindow,
                                           const std::function<void (juce::Graphics&)>& draw)
    {
        // The fixed seed gives both renderers the same background, without which their results
        // could not be compared.
        auto target = randomImage (targetFormat, targetArea.getWidth(), targetArea.getHeight(), 7);
        int quickPaints = 0;

        {
            // The scopes set the order of destruction: the Graphics refers to the renderer and so
            // goes first, and the renderer is gone before the target is handed back.
            auto renderer = asTheWindow ? std::make_unique<Renderer> (target, windowOrigin, windowClip)
                                        : std::make_unique<Renderer> (target);
            {
                juce::Graphics g (*renderer);
                draw (g);
            }

            // Decided at compile time, since JUCE's renderer has no such count; for it the number
            // stays 0.
            if constexpr (std::is_same_v<Renderer, WindowRenderer>)
                quickPaints = renderer->getQuickPaintCount();
        }

        return { target, quickPaints };
    }

    /** The factor that takes scale back to exactly 1, as the window's cached layers undo it. */
    float exactInverse (float scale)
    {
        // Rounding could leave the product a step away from 1, and a case built on it would then
        // test a slightly scaled drawing instead of an unscaled one. The expectation reports such
        // a scale.
        const auto inverse = 1.0f / scale;
        EXPECT_EQ (inverse * scale, 1.0f);
        return inverse;
    }

    /** Images to draw. The RGB ones' rows end at different bytes of a 4-byte word: four pixels
        fill 12 bytes, so that the last row ends where the image's memory does.
    */
    struct Images
    {
        // Each image has its own seed, so pixels taken from the wrong one would not match.
        juce::Image rgb = randomImage (juce::Image::RGB, 37, 23, 1);
        juce::Image rgbFourWide = randomImage (juce::Image::RGB, 4, 9, 2);
        juce::Image rgbOneWide = randomImage (juce::Image::RGB, 1, 30, 3);
        juce::Image argb = randomImage (juce::Image::ARGB, 30, 20, 4);
    };
}

// Runs each case into an ARGB and an RGB target, through both renderers, and expects equal pixels
// and the listed number of quick paints.
TEST (WindowRenderer, FillsAndDrawsImagesAsJucesRendererDoes)
{
    struct Case
    {
        const char* what;
        // Chooses the constructor that takes windowOrigin and windowClip; otherwise the renderer
        // covers the whole target from its corner.
        bool asTheWindow;
        int quickPaints;    // how many of its fills and images the window's renderer takes quickly
        // Called once per renderer and format, so it must draw the same thing each time and keep
        // no state between calls.
        std::function<void (juce::Graphics&)> draw;
    };

    // Declared before the cases because their lambdas hold references to these images.
    const Images images;
    const auto& rgb = images.rgb;
    const auto& rgbFourWide = images.rgbFourWide;
    const auto& rgbOneWide = images.rgbOneWide;
    const auto& argb = images.argb;

    const auto colour = juce::Colour (0xff3a7bd5);

    // A count of 0 marks drawings left to JUCE: those that blend, resample, use a gradient or have
    // an edge or clip that covers pixels partly. A call counts once however many clip rectangles
    // it meets, and an image wholly outside the target still counts.
    const Case cases[] = {
        { "the whole clip filled",        false, 1, [&] (juce::Graphics& g) { g.fillAll (colour); } },
        { "a rectangle past the edges",   false, 2, [&] (juce::Graphics& g)
            {
                g.setColour (colour);
                // Cut to the target, this covers rows 70 to 79 across the full width; the next one
                // covers the whole last column.
                g.fillRect (-5, 70, 200, 30);
                g.fillRect (119, -3, 1, 100);
            } },
        { "rectangles in a clip of several, the origin moved", false, 1, [&] (juce::Graphics& g)
            {
                juce::RectangleList<int> clip ({ 0, 0, 20, 20 });
                clip.add ({ 25, 3, 7, 40 });
                g.reduceClipRegion (clip);
                g.excludeClipRegion ({ 4, 4, 3, 3 });
                // The clip was set before the origin moves, so it stays where it was while the
                // fill lands on columns 3 to 42 and rows 2 to 31.
                g.setOrigin ({ 3, 2 });
                g.setColour (colour);
                g.fillRect (0, 0, 40, 30);
            } },
        { "a translucent colour",         false, 0, [&] (juce::Graphics& g)
            {
                g.setColour (colour.withAlpha (0.5f));
                g.fillRect (10, 10, 50, 30);
            } },
        { "a gradient",                   false, 0, [&] (juce::Graphics& g)
            {
                g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colours::white, 100.0f, 0.0f, false));
                g.fillRect (10, 10, 90, 30);
            } },
        { "a rectangle at twice the scale", false, 1, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (2.0f));
                g.setColour (colour);
                // Lands on whole pixels, at (6, 8) with a size of 40 by 20, so scaling alone does
                // not rule out the quick path.
                g.fillRect (3, 4, 20, 10);
            } },
        { "a rectangle clipped to an ellipse", false, 0, [&] (juce::Graphics& g)
            {
                juce::Path ellipse;
                ellipse.addEllipse (3.0f, 2.0f, 40.0f, 25.0f);
                g.reduceClipRegion (ellipse);
                g.setColour (colour);
                g.fillRect (0, 0, 50, 50);
            } },
        { "a rectangle in a translucent layer", false, 1, [&] (juce::Graphics& g)
            {
                // The fill is opaque within the layer and so is quick; the 0.6 is applied when the
                // layer ends, which adds nothing to the count.
                g.beginTransparencyLayer (0.6f);
                g.setColour (colour);
                g.fillRect (7, 9, 30, 20);
                g.endTransparencyLayer();
            } },
        { "an image inside the target",   false, 1, [&] (juce::Graphics& g) { g.drawImageAt (rgb, 5, 7); } },
        { "an image past the top and left", false, 1, [&] (juce::Graphics& g) { g.drawImageAt (rgb, -9, -4); } },
        { "an image past the bottom and right", false, 1, [&] (juce::Graphics& g) { g.drawImageAt (rgb, 100, 70); } },
        { "an image wholly outside", false, 1, [&] (juce::Graphics& g) { g.drawImageAt (rgb, 130, 10); } },
        { "rows of four pixels",          false, 1, [&] (juce::Graphics& g) { g.drawImageAt (rgbFourWide, 50, 71); } },
        { "one pixel wide, at the edge",  false, 1, [&] (juce::Graphics& g) { g.drawImageAt (rgbOneWide, 119, 60); } },
        { "an image in a clip of several rectangles", false, 1, [&] (juce::Graphics& g)
            {
                // The image covers columns 2 to 38 and rows 1 to 23, so it meets the first two
                // rectangles but not the third, which starts at row 30. The excluded square leaves
                // a hole inside the first.
                juce::RectangleList<int> clip ({ 0, 0, 20, 20 });
                clip.add ({ 25, 3, 7, 40 });
                clip.add ({ 10, 30, 50, 2 });
                g.reduceClipRegion (clip);
                g.excludeClipRegion ({ 4, 4, 3, 3 });
                g.drawImageAt (rgb, 2, 1);
            } },
        { "an image, the origin moved as for a child component", false, 1, [&] (juce::Graphics& g)
            {
                g.setOrigin ({ 13, 9 });
                // Lands at (10, 13): the negative position is made up for by the origin.
                g.drawImageAt (rgb, -3, 4);
            } },
        { "an image moved by whole pixels", false, 1, [&] (juce::Graphics& g)
            {
                // A scale of 1 leaves a plain move by (4, 6), which has to be recognised from the
                // combined transform.
                g.drawImageTransformed (rgb, juce::AffineTransform::translation (4.0f, 6.0f)
                                                 .followedBy (juce::AffineTransform::scale (1.0f)));
            } },
        { "an image half a pixel along", false, 0, [&] (juce::Graphics& g)
            {
                g.drawImageTransformed (rgb, juce::AffineTransform::translation (4.5f, 6.0f));
            } },
        { "an image half a pixel along, low quality", false, 1, [&] (juce::Graphics& g)
            {
                // At low quality JUCE takes one source pixel for each target pixel instead of
                // mixing neighbours, so a fractional offset still gives a plain copy. The quick
                // path has to settle on the same whole pixel as JUCE does.
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                g.drawImageTransformed (rgb, juce::AffineTransform::translation (4.5f, 6.25f));
            } },
        { "an image half opaque", false, 0, [&] (juce::Graphics& g)
            {
                g.setOpacity (0.5f);
                g.drawImageAt (rgb, 5, 7);
            } },
        { "an image at twice the scale", false, 0, [&] (juce::Graphics& g)
            {
                // The position comes out whole, but the image's pixels have to be enlarged, so
                // this is no plain copy, unlike a fill at the same scale.
                g.addTransform (juce::AffineTransform::scale (2.0f));
                g.drawImageAt (rgb, 5, 7);
            } },
        { "an ARGB image",                false, 0, [&] (juce::Graphics& g) { g.drawImageAt (argb, 3, 3); } },
        { "an image clipped to an ellipse", false, 0, [&] (juce::Graphics& g)
            {
                juce::Path ellipse;
                ellipse.addEllipse (3.0f, 2.0f, 40.0f, 25.0f);
                g.reduceClipRegion (ellipse);
                g.drawImageAt (rgb, 2, 1);
            } },
        { "an image in a translucent layer", false, 1, [&] (juce::Graphics& g)
            {
                // The layer begins at the clip's corner, (20, 10), so the image drawn at (15, 8)
                // starts at (-5, -2) within it. A copy that ignored the layer's offset would be
                // misplaced.
                g.reduceClipRegion ({ 20, 10, 60, 40 });
                g.beginTransparencyLayer (0.6f);
                g.drawImageAt (rgb, 15, 8);
                g.endTransparencyLayer();
            } },
        { "a rectangle on whole pixels at 1.25", false, 1, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (1.25f));
                g.setColour (colour);
                // Becomes (5, 10) with a size of 25 by 15, all whole numbers.
                g.fillRect (4, 8, 20, 12);
            } },
        { "a rectangle between pixels at 1.5", false, 0, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (1.5f));
                g.setColour (colour);
                // The left and top edges fall at 4.5, so the pixels along them are half covered
                // and need blending.
                g.fillRect (3, 3, 7, 5);
            } },
        { "the scale of 1.5 undone",      false, 2, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (1.5f));
                g.addTransform (juce::AffineTransform::scale (exactInverse (1.5f)));
                g.setColour (colour);
                g.fillRect (7, 3, 31, 17);
                g.drawImageAt (rgb, 40, 21);
            } },
        { "the scale of 1.75 undone, the origin moved as for a child component", false, 2, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (1.75f));
                // Applied while the scale is 1.75, so the origin moves by (7, 14) pixels. With the
                // scale then undone, the fill starts at (4, 19) and the image at (9, 15).
                g.setOrigin ({ 4, 8 });
                g.addTransform (juce::AffineTransform::scale (exactInverse (1.75f)));
                g.setColour (colour);
                g.fillRect (-3, 5, 60, 9);
                g.drawImageAt (rgbFourWide, 2, 1);
            } },
        { "the scale of 1.25 undone not quite exactly, low quality", false, 2, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (1.25f));
                // The next float above 0.8 makes the combined scale come out just above 1. At low
                // quality such a tiny excess must not cost the quick path.
                g.addTransform (juce::AffineTransform::scale (std::nextafter (0.8f, 1.0f)));
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                g.drawImageAt (rgb, 9, 30);
                g.drawImageAt (rgbOneWide, 70, 2);
            } },
        { "as a window paints",           true, 4,  [&] (juce::Graphics& g)
            {
                // With the window's origin, the three images land at (-10, -20), (60, 10) and (69,
                // 0): past the top left corner, across the gap in the clip, and on the last column
                // before that gap.
                g.fillAll (colour);
                g.drawImageAt (rgb, 0, 0);
                g.drawImageAt (rgb, 70, 30);
                g.drawImageAt (rgbOneWide, 79, 20);
            } },
        { "as a window paints at 1.25, the scale undone", true, 3, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (1.25f));
                g.addTransform (juce::AffineTransform::scale (exactInverse (1.25f)));
                g.setColour (colour);
                // Ends at column 80, just where the clip's second rectangle begins, so nothing in
                // that rectangle may be filled. The last image starts at column 75, inside the
                // gap.
                g.fillRect (0, 0, 90, 100);
                g.drawImageAt (rgb, 3, 5);
                g.drawImageAt (rgb, 85, 32);
            } },
    };

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (format == juce::Image::RGB ? ", into RGB" : ", into ARGB"));

            const auto [window, quickPaints] = drawnWith<WindowRenderer> (format, c.asTheWindow, c.draw);

            // The case is drawn afresh by JUCE's renderer on its own copy of the background; its
            // count is dropped.
            EXPECT_TRUE (samePixels (window, drawnWith<juce::LowLevelGraphicsSoftwareRenderer> (format, c.asTheWindow, c.draw).first));
            EXPECT_EQ (quickPaints, c.quickPaints);
        }
    }
}

// Calls fillOpaque without a renderer around it, so the function itself has to keep to the area,
// the clip and the image's bounds.
TEST (WindowRenderer, FillsArgbAndRgbAsJuceDoesAndNothingElse)
{
    // Partly past the target's right and bottom edges.
    juce::RectangleList<int> clip ({ 0, 0, 30, 30 });
    clip.add ({ 40, 60, 100, 30 });
    // Within the clip and the target this leaves columns 0 to 29 of rows 12 to 29, and columns 40
    // to 119 of rows 60 to 79.
    const juce::Rectangle<int> area (-5, 12, 200, 100);
    const auto colour = juce::Colour (0xff3a7bd5);

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        SCOPED_TRACE (format == juce::Image::RGB ? "RGB" : format == juce::Image::ARGB ? "ARGB" : "one channel");

        const auto filled = format != juce::Image::SingleChannel;
        const auto before = randomImage (format, targetArea.getWidth(), targetArea.getHeight(), 7);
        // A real copy is needed, as assigning a juce::Image shares its pixels and the fill would
        // change the background too.
        auto target = before.createCopy();
        EXPECT_EQ (WindowRenderer::fillOpaque (area, colour, clip, target), filled);

        auto expected = before.createCopy();

        if (filled)
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (clip);
            g.setColour (colour);
            g.fillRect (area);
        }

        // For the single-channel target nothing was drawn into expected, so this checks that a
        // refused fill changed no pixel.
        EXPECT_TRUE (samePixels (target, expected));
    }
}

TEST (WindowRenderer, CopiesRgbIntoArgbAndRgbAsJuceDrawsItAndNothingElse)
{
    const Images images;
    // Partly past the target's right and bottom edges.
    juce::RectangleList<int> clip ({ 0, 0, 30, 30 });
    clip.add ({ 40, 60, 100, 30 });
    // The 37 by 23 image reaches past both edges from here, so just its top left 20 by 10 pixels
    // fit; the four-wide one fits whole, at columns 100 to 103 and rows 70 to 78.
    const juce::Point<int> position (100, 70);

    struct Case
    {
        const char* what;
        juce::Image image;
        juce::Image::PixelFormat targetFormat;
        // What copyRgb should return; false also means that the target must stay untouched.
        bool copied;
    };

    const Case cases[] = {
        { "RGB into ARGB",   images.rgb,  juce::Image::ARGB, true },
        { "RGB into RGB",    images.rgb,  juce::Image::RGB,  true },
        { "four wide RGB into RGB", images.rgbFourWide, juce::Image::RGB, true },
        { "ARGB into ARGB",  images.argb, juce::Image::ARGB, false },
        { "one channel into ARGB", juce::Image (juce::Image::SingleChannel, 10, 10, true), juce::Image::ARGB, false },
        { "RGB into one channel", images.rgb, juce::Image::SingleChannel, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto before = randomImage (c.targetFormat, targetArea.getWidth(), targetArea.getHeight(), 7);
        auto target = before.createCopy();
        // The result tells a caller whether the image was drawn, so it is checked apart from the
        // pixels.
        EXPECT_EQ (WindowRenderer::copyRgb (c.image, position, clip, target), c.copied);

        auto expected = before.createCopy();

        // A refused copy leaves expected as the plain background for the comparison below.
        if (c.copied)
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (clip);
            g.drawImageAt (c.image, position.x, position.y);
        }

        EXPECT_TRUE (samePixels (target, expected));
    }
}
