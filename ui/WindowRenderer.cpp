#include "WindowRenderer.h"

#include "JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
    // The software renderer's internals that the quick paths read: JUCE 8 made ClipRegions a
    // namespace of templates where JUCE 7 has a class template of classes.
    using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;

   #if JUCE_MAJOR_VERSION >= 8
    using RectangleListRegion = juce::RenderingHelpers::ClipRegions::RectangleListRegion<SavedState>;
   #else
    using RectangleListRegion = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;
   #endif

    /** The clip as rectangles of whole pixels, or nullptr when it is empty or follows a shape. */
    const juce::RectangleList<int>* clipRectangles (const SavedState& state)
    {
        const auto* region = dynamic_cast<const RectangleListRegion*> (state.clip.get());
        return region != nullptr ? &region->clip : nullptr;
    }

    /** Calls rowFunction (x, y, width) for each row of each rectangle of clip within area. */
    template <typename RowFunction>
    void forEachRowWithin (const juce::RectangleList<int>& clip, juce::Rectangle<int> area, RowFunction&& rowFunction)
    {
        for (auto part : clip)
        {
            part = part.getIntersection (area);

            for (int y = part.getY(); y < part.getBottom(); ++y)
                rowFunction (part.getX(), y, part.getWidth());
        }
    }

    bool isWhole (float v)      { return JuceCompat::exactlyEqual (v, std::trunc (v)) && std::abs (v) < 1.0e6f; }

    /** The target's pixels that area covers under the state's transform, if its edges fall on
        whole pixels there: JUCE then fills exactly these pixels, whether it rounds the edges
        (JUCE 7) or covers them in parts of pixels (JUCE 8).
    */
    std::optional<juce::Rectangle<int>> wholePixelsOf (const SavedState& state, juce::Rectangle<int> area)
    {
        const auto& transform = state.transform;

        if (transform.isOnlyTranslated)
            return area + transform.offset;

        if (transform.isRotated)
            return {};

        const auto device = area.toFloat().transformedBy (transform.complexTransform);

        if (! (isWhole (device.getX()) && isWhole (device.getY()) && isWhole (device.getRight()) && isWhole (device.getBottom())))
            return {};

        return device.toNearestInt();
    }

    /** Where an image drawn with transform t lands, if JUCE would copy it there pixel for pixel:
        the same test and rounding as JUCE's own renderer, which blits an image that is only
        moved, and rounds the move to whole pixels when told to draw quickly or when it is
        within an eighth of a pixel.
    */
    std::optional<juce::Point<int>> blitPositionOf (const SavedState& state, const juce::AffineTransform& t)
    {
        constexpr auto tolerance = 0.002f;
        const auto onlyMoves = std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance
                            && std::abs (t.mat00 - 1.0f) < tolerance && std::abs (t.mat11 - 1.0f) < tolerance;

        if (! onlyMoves || std::abs (t.mat02) >= 1.0e6f || std::abs (t.mat12) >= 1.0e6f)
            return {};

        const auto tx = (int) (t.getTranslationX() * 256.0f);
        const auto ty = (int) (t.getTranslationY() * 256.0f);

        if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
            return {};

        return juce::Point<int> ((tx + 128) >> 8, (ty + 128) >> 8);
    }

    /** Sets a row of RGB pixels to one colour, four pixels (three 32-bit words) at a time. */
    void fillRgbRow (juce::uint8* row, int width, juce::PixelRGB pixel)
    {
        juce::uint8 fourPixels[12];

        for (int i = 0; i < 4; ++i)
            std::memcpy (fourPixels + 3 * i, &pixel, 3);

        int x = 0;

        for (; x + 4 <= width; x += 4)
            std::memcpy (row + 3 * x, fourPixels, sizeof (fourPixels));

        std::memcpy (row + 3 * x, fourPixels, (size_t) (3 * (width - x)));
    }

    /** Sets a row of ARGB pixels to a row of RGB ones, opaque, as PixelARGB::set does one at a time. */
    void copyRgbRowIntoArgb (const juce::uint8* from, juce::uint8* to, int width)
    {
       #if JUCE_LITTLE_ENDIAN && ! JUCE_ANDROID
        // An RGB pixel is blue, green and red in memory, an ARGB one blue, green, red and alpha:
        // four bytes read at an RGB pixel are the ARGB pixel with the next one's blue for alpha.
        // The last pixel is read on its own, as the byte after it may lie past the image.
        const auto setPixel = [&] (int x, size_t bytesRead)
        {
            juce::uint32 pixel = 0;
            std::memcpy (&pixel, from + 3 * x, bytesRead);
            pixel |= 0xff000000;
            std::memcpy (to + 4 * x, &pixel, sizeof (pixel));
        };

        for (int x = 0; x < width - 1; ++x)
            setPixel (x, 4);

        if (width > 0)
            setPixel (width - 1, 3);
       #else
        for (int x = 0; x < width; ++x)
            reinterpret_cast<juce::PixelARGB*> (to)[x].set (reinterpret_cast<const juce::PixelRGB*> (from)[x]);
       #endif
    }

    bool hasPackedPixels (const juce::Image::BitmapData& pixels)
    {
        return (pixels.pixelFormat == juce::Image::ARGB && pixels.pixelStride == (int) sizeof (juce::PixelARGB))
            || (pixels.pixelFormat == juce::Image::RGB && pixels.pixelStride == (int) sizeof (juce::PixelRGB));
    }
}

WindowRenderer::WindowRenderer (const juce::Image& imageToRenderOn)
    : LowLevelGraphicsSoftwareRenderer (imageToRenderOn)
{
}

WindowRenderer::WindowRenderer (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                const juce::RectangleList<int>& initialClip)
    : LowLevelGraphicsSoftwareRenderer (imageToRenderOn, origin, initialClip)
{
}

void WindowRenderer::fillRect (const juce::Rectangle<int>& area, bool replaceContents)
{
    const auto& state = *stack;

    // An opaque colour, which replaces each pixel whether or not replaceContents asks for it.
    if (const auto* clip = clipRectangles (state); clip != nullptr && state.fillType.isColour() && state.fillType.colour.isOpaque())
    {
        if (const auto pixels = wholePixelsOf (state, area); pixels && fillOpaque (*pixels, state.fillType.colour, *clip, state.image))
        {
            ++quickPaintCount;
            return;
        }
    }

    LowLevelGraphicsSoftwareRenderer::fillRect (area, replaceContents);
}

void WindowRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    const auto& state = *stack;

    // A clip of rectangles, full opacity and a copy that JUCE would make pixel for pixel.
    if (const auto* clip = clipRectangles (state); clip != nullptr && state.fillType.colour.getAlpha() == 0xff)
    {
        if (const auto position = blitPositionOf (state, state.transform.getTransformWith (transform));
            position && copyRgb (image, *position, *clip, state.image))
        {
            ++quickPaintCount;
            return;
        }
    }

    LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
}

bool WindowRenderer::fillOpaque (juce::Rectangle<int> area, juce::Colour colour,
                                 const juce::RectangleList<int>& clip, const juce::Image& target)
{
    if (target.getFormat() != juce::Image::ARGB && target.getFormat() != juce::Image::RGB)
        return false;

    const juce::Image::BitmapData destination (target, juce::Image::BitmapData::readWrite);

    if (! hasPackedPixels (destination))
        return false;

    const auto within = area.getIntersection (target.getBounds());

    if (destination.pixelFormat == juce::Image::RGB)
    {
        juce::PixelRGB pixel;
        pixel.set (colour.getPixelARGB());

        forEachRowWithin (clip, within, [&] (int x, int y, int width) { fillRgbRow (destination.getPixelPointer (x, y), width, pixel); });
        return true;
    }

    // Written as a 32-bit word, which the compiler fills several at a time.
    const auto pixel = colour.getPixelARGB().getNativeARGB();

    forEachRowWithin (clip, within, [&] (int x, int y, int width)
    {
        std::fill_n (reinterpret_cast<juce::uint32*> (destination.getPixelPointer (x, y)), width, pixel);
    });

    return true;
}

bool WindowRenderer::copyRgb (const juce::Image& image, juce::Point<int> position,
                              const juce::RectangleList<int>& clip, const juce::Image& target)
{
    if (image.getFormat() != juce::Image::RGB || (target.getFormat() != juce::Image::ARGB && target.getFormat() != juce::Image::RGB))
        return false;

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData destination (target, juce::Image::BitmapData::readWrite);

    if (! hasPackedPixels (source) || ! hasPackedPixels (destination))
        return false;

    const auto intoRgb = destination.pixelFormat == juce::Image::RGB;

    forEachRowWithin (clip, (image.getBounds() + position).getIntersection (target.getBounds()), [&] (int x, int y, int width)
    {
        const auto* from = source.getPixelPointer (x - position.x, y - position.y);
        auto* to = destination.getPixelPointer (x, y);

        if (intoRgb)
            std::memcpy (to, from, (size_t) (3 * width));
        else
            copyRgbRowIntoArgb (from, to, width);
    });

    return true;
}
