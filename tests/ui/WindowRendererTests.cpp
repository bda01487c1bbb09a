#include "FrameComparison.h"
#include "ui/WindowRenderer.h"

#include <functional>

using namespace FrameComparison;

namespace
{
    /** An image of random pixels: each byte of an RGB one, any colour of an ARGB one. */
    juce::Image randomImage (juce::Image::PixelFormat format, int width, int height, juce::int64 seed)
    {
        juce::Image image (format, width, height, false, juce::SoftwareImageType());
        juce::Random random (seed);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt())
                                            .withAlpha (format == juce::Image::RGB ? 1.0f : random.nextFloat()));

        return image;
    }

    const juce::Rectangle<int> targetArea { 0, 0, 120, 80 };

    /** What a window's context starts with: its image's corner at -origin of the window's area,
        and a clip of the parts to paint.
    */
    const juce::Point<int> windowOrigin { -10, -20 };
    const juce::RectangleList<int> windowClip = []
    {
        juce::RectangleList<int> clip ({ 0, 0, 70, 80 });
        clip.add ({ 80, 10, 40, 50 });
        return clip;
    }();

    /** The target's pixels after draw, through the given renderer, on a background of random pixels
        so that a pixel written where nothing is drawn shows.
    */
    template <class Renderer>
    juce::Image drawnWith (juce::Image::PixelFormat targetFormat, bool asTheWindow,
                           const std::function<void (juce::Graphics&)>& draw)
    {
        auto target = randomImage (targetFormat, targetArea.getWidth(), targetArea.getHeight(), 7);

        {
            auto renderer = asTheWindow ? std::make_unique<Renderer> (target, windowOrigin, windowClip)
                                        : std::make_unique<Renderer> (target);
            juce::Graphics g (*renderer);
            draw (g);
        }

        return target;
    }

    /** Images to draw. The RGB ones' rows end at different bytes of a 4-byte word: four pixels
        fill 12 bytes, so that the last row ends where the image's memory does.
    */
    struct Images
    {
        juce::Image rgb = randomImage (juce::Image::RGB, 37, 23, 1);
        juce::Image rgbFourWide = randomImage (juce::Image::RGB, 4, 9, 2);
        juce::Image rgbOneWide = randomImage (juce::Image::RGB, 1, 30, 3);
        juce::Image argb = randomImage (juce::Image::ARGB, 30, 20, 4);
    };
}

TEST (WindowRenderer, FillsAndDrawsImagesAsJucesRendererDoes)
{
    struct Case
    {
        const char* what;
        bool asTheWindow;
        std::function<void (juce::Graphics&)> draw;
    };

    const Images images;
    const auto& rgb = images.rgb;
    const auto& rgbFourWide = images.rgbFourWide;
    const auto& rgbOneWide = images.rgbOneWide;
    const auto& argb = images.argb;

    const auto colour = juce::Colour (0xff3a7bd5);

    const Case cases[] = {
        { "the whole clip filled",        false, [&] (juce::Graphics& g) { g.fillAll (colour); } },
        { "a rectangle past the edges",   false, [&] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.fillRect (-5, 70, 200, 30);
                g.fillRect (119, -3, 1, 100);
            } },
        { "rectangles in a clip of several, the origin moved", false, [&] (juce::Graphics& g)
            {
                juce::RectangleList<int> clip ({ 0, 0, 20, 20 });
                clip.add ({ 25, 3, 7, 40 });
                g.reduceClipRegion (clip);
                g.excludeClipRegion ({ 4, 4, 3, 3 });
                g.setOrigin ({ 3, 2 });
                g.setColour (colour);
                g.fillRect (0, 0, 40, 30);
            } },
        { "a translucent colour",         false, [&] (juce::Graphics& g)
            {
                g.setColour (colour.withAlpha (0.5f));
                g.fillRect (10, 10, 50, 30);
            } },
        { "a gradient",                   false, [&] (juce::Graphics& g)
            {
                g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colours::white, 100.0f, 0.0f, false));
                g.fillRect (10, 10, 90, 30);
            } },
        { "a rectangle at twice the scale", false, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (2.0f));
                g.setColour (colour);
                g.fillRect (3, 4, 20, 10);
            } },
        { "a rectangle clipped to an ellipse", false, [&] (juce::Graphics& g)
            {
                juce::Path ellipse;
                ellipse.addEllipse (3.0f, 2.0f, 40.0f, 25.0f);
                g.reduceClipRegion (ellipse);
                g.setColour (colour);
                g.fillRect (0, 0, 50, 50);
            } },
        { "a rectangle in a translucent layer", false, [&] (juce::Graphics& g)
            {
                g.beginTransparencyLayer (0.6f);
                g.setColour (colour);
                g.fillRect (7, 9, 30, 20);
                g.endTransparencyLayer();
            } },
        { "an image inside the target",   false, [&] (juce::Graphics& g) { g.drawImageAt (rgb, 5, 7); } },
        { "an image past the top and left", false, [&] (juce::Graphics& g) { g.drawImageAt (rgb, -9, -4); } },
        { "an image past the bottom and right", false, [&] (juce::Graphics& g) { g.drawImageAt (rgb, 100, 70); } },
        { "an image wholly outside", false, [&] (juce::Graphics& g) { g.drawImageAt (rgb, 130, 10); } },
        { "rows of four pixels",          false, [&] (juce::Graphics& g) { g.drawImageAt (rgbFourWide, 50, 71); } },
        { "one pixel wide, at the edge",  false, [&] (juce::Graphics& g) { g.drawImageAt (rgbOneWide, 119, 60); } },
        { "an image in a clip of several rectangles", false, [&] (juce::Graphics& g)
            {
                juce::RectangleList<int> clip ({ 0, 0, 20, 20 });
                clip.add ({ 25, 3, 7, 40 });
                clip.add ({ 10, 30, 50, 2 });
                g.reduceClipRegion (clip);
                g.excludeClipRegion ({ 4, 4, 3, 3 });
                g.drawImageAt (rgb, 2, 1);
            } },
        { "an image, the origin moved as for a child component", false, [&] (juce::Graphics& g)
            {
                g.setOrigin ({ 13, 9 });
                g.drawImageAt (rgb, -3, 4);
            } },
        { "an image moved by whole pixels", false, [&] (juce::Graphics& g)
            {
                g.drawImageTransformed (rgb, juce::AffineTransform::translation (4.0f, 6.0f)
                                                 .followedBy (juce::AffineTransform::scale (1.0f)));
            } },
        { "an image half a pixel along", false, [&] (juce::Graphics& g)
            {
                g.drawImageTransformed (rgb, juce::AffineTransform::translation (4.5f, 6.0f));
            } },
        { "an image half a pixel along, low quality", false, [&] (juce::Graphics& g)
            {
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                g.drawImageTransformed (rgb, juce::AffineTransform::translation (4.5f, 6.25f));
            } },
        { "an image half opaque", false, [&] (juce::Graphics& g)
            {
                g.setOpacity (0.5f);
                g.drawImageAt (rgb, 5, 7);
            } },
        { "an image at twice the scale", false, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (2.0f));
                g.drawImageAt (rgb, 5, 7);
            } },
        { "an ARGB image",                false, [&] (juce::Graphics& g) { g.drawImageAt (argb, 3, 3); } },
        { "an image clipped to an ellipse", false, [&] (juce::Graphics& g)
            {
                juce::Path ellipse;
                ellipse.addEllipse (3.0f, 2.0f, 40.0f, 25.0f);
                g.reduceClipRegion (ellipse);
                g.drawImageAt (rgb, 2, 1);
            } },
        { "an image in a translucent layer", false, [&] (juce::Graphics& g)
            {
                g.reduceClipRegion ({ 20, 10, 60, 40 });
                g.beginTransparencyLayer (0.6f);
                g.drawImageAt (rgb, 15, 8);
                g.endTransparencyLayer();
            } },
        { "as a window paints",           true,  [&] (juce::Graphics& g)
            {
                g.fillAll (colour);
                g.drawImageAt (rgb, 0, 0);
                g.drawImageAt (rgb, 70, 30);
                g.drawImageAt (rgbOneWide, 79, 20);
            } },
    };

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (format == juce::Image::RGB ? ", into RGB" : ", into ARGB"));

            EXPECT_TRUE (samePixels (drawnWith<WindowRenderer> (format, c.asTheWindow, c.draw),
                                     drawnWith<juce::LowLevelGraphicsSoftwareRenderer> (format, c.asTheWindow, c.draw)));
        }
    }
}

TEST (WindowRenderer, FillsOnlyArgbAndAsJuceDoes)
{
    // Partly past the target's right and bottom edges.
    juce::RectangleList<int> clip ({ 0, 0, 30, 30 });
    clip.add ({ 40, 60, 100, 30 });
    const juce::Rectangle<int> area (-5, 12, 200, 100);
    const auto colour = juce::Colour (0xff3a7bd5);

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        SCOPED_TRACE (format == juce::Image::RGB ? "RGB" : "ARGB");

        const auto before = randomImage (format, targetArea.getWidth(), targetArea.getHeight(), 7);
        auto target = before.createCopy();
        EXPECT_EQ (WindowRenderer::fillArgb (area, colour, clip, target), format == juce::Image::ARGB);

        auto expected = before.createCopy();

        if (format == juce::Image::ARGB)
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (clip);
            g.setColour (colour);
            g.fillRect (area);
        }

        EXPECT_TRUE (samePixels (target, expected));
    }
}

TEST (WindowRenderer, CopiesOnlyRgbIntoArgbAndAsJuceDrawsIt)
{
    const Images images;
    // Partly past the target's right and bottom edges.
    juce::RectangleList<int> clip ({ 0, 0, 30, 30 });
    clip.add ({ 40, 60, 100, 30 });
    const juce::Point<int> position (100, 70);

    struct Case
    {
        const char* what;
        juce::Image image;
        juce::Image::PixelFormat targetFormat;
        bool copied;
    };

    const Case cases[] = {
        { "RGB into ARGB",   images.rgb,  juce::Image::ARGB, true },
        { "RGB into RGB",    images.rgb,  juce::Image::RGB,  false },
        { "ARGB into ARGB",  images.argb, juce::Image::ARGB, false },
        { "one channel into ARGB", juce::Image (juce::Image::SingleChannel, 10, 10, true), juce::Image::ARGB, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto before = randomImage (c.targetFormat, targetArea.getWidth(), targetArea.getHeight(), 7);
        auto target = before.createCopy();
        EXPECT_EQ (WindowRenderer::copyRgbIntoArgb (c.image, position, clip, target), c.copied);

        auto expected = before.createCopy();

        if (c.copied)
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (clip);
            g.drawImageAt (c.image, position.x, position.y);
        }

        EXPECT_TRUE (samePixels (target, expected));
    }
}
