#include "WindowRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

    /** Whether t only moves by whole pixels, within a range that an int holds with room to spare. */
    bool isWholePixelShift (const juce::AffineTransform& t)
    {
        const auto isWhole = [] (float v) { return v == std::trunc (v) && std::abs (v) < 1.0e6f; };

        return t.mat00 == 1.0f && t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat11 == 1.0f
            && isWhole (t.mat02) && isWhole (t.mat12);
    }

    /** Sets a row of ARGB pixels to a row of RGB ones, opaque, as PixelARGB::set does one at a time. */
    void copyRow (const juce::uint8* from, juce::uint8* to, int width)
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
    if (const auto* clip = clipRectangles (state);
        clip != nullptr && state.transform.isOnlyTranslated && state.fillType.isColour() && state.fillType.colour.isOpaque()
         && fillArgb (area + state.transform.offset, state.fillType.colour, *clip, state.image))
        return;

    LowLevelGraphicsSoftwareRenderer::fillRect (area, replaceContents);
}

void WindowRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    const auto& state = *stack;
    const auto t = state.transform.getTransformWith (transform);

    // A clip of rectangles, full opacity and whole pixels: JUCE would copy each pixel as it is.
    if (const auto* clip = clipRectangles (state);
        clip != nullptr && state.fillType.colour.getAlpha() == 0xff && isWholePixelShift (t)
         && copyRgbIntoArgb (image, { (int) t.mat02, (int) t.mat12 }, *clip, state.image))
        return;

    LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
}

bool WindowRenderer::fillArgb (juce::Rectangle<int> area, juce::Colour colour,
                               const juce::RectangleList<int>& clip, const juce::Image& target)
{
    if (target.getFormat() != juce::Image::ARGB)
        return false;

    const juce::Image::BitmapData destination (target, juce::Image::BitmapData::readWrite);

    if (destination.pixelStride != (int) sizeof (juce::PixelARGB))
        return false;

    // Written as a 32-bit word, which the compiler fills several at a time.
    const auto pixel = colour.getPixelARGB().getNativeARGB();

    forEachRowWithin (clip, area.getIntersection (target.getBounds()), [&] (int x, int y, int width)
    {
        std::fill_n (reinterpret_cast<juce::uint32*> (destination.getPixelPointer (x, y)), width, pixel);
    });

    return true;
}

bool WindowRenderer::copyRgbIntoArgb (const juce::Image& image, juce::Point<int> position,
                                      const juce::RectangleList<int>& clip, const juce::Image& target)
{
    if (image.getFormat() != juce::Image::RGB || target.getFormat() != juce::Image::ARGB)
        return false;

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData destination (target, juce::Image::BitmapData::readWrite);

    if (source.pixelStride != (int) sizeof (juce::PixelRGB) || destination.pixelStride != (int) sizeof (juce::PixelARGB))
        return false;

    forEachRowWithin (clip, (image.getBounds() + position).getIntersection (target.getBounds()), [&] (int x, int y, int width)
    {
        copyRow (source.getPixelPointer (x - position.x, y - position.y), destination.getPixelPointer (x, y), width);
    });

    return true;
}
