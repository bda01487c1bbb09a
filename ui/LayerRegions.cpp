#include "LayerRegions.h"

#include <algorithm>

namespace
{
    // Small enough that little more than edges and text is copied, large enough that a frame
    // goes through only some dozens of rectangles.
    constexpr int tileSize = 16;

    // No opaque colour is transparent black, so it marks a tile that is copied.
    constexpr juce::uint32 copiedTile = 0;

    /** The colour of every pixel within pixelArea, or copiedTile if they differ. */
    juce::uint32 colourOf (const juce::Image::BitmapData& pixels, juce::Rectangle<int> pixelArea)
    {
        const auto first = pixels.getPixelColour (pixelArea.getX(), pixelArea.getY()).getARGB();

        for (int y = pixelArea.getY(); y < pixelArea.getBottom(); ++y)
            for (int x = pixelArea.getX(); x < pixelArea.getRight(); ++x)
                if (pixels.getPixelColour (x, y).getARGB() != first)
                    return copiedTile;

        return first;
    }

    struct Run
    {
        int start, end;   // in tiles
        juce::uint32 colour;
        int top;          // the first row of tiles that it spans

        bool continues (const Run& other) const noexcept
        {
            return start == other.start && end == other.end && colour == other.colour;
        }
    };
}

LayerRegions::LayerRegions (const juce::Image& image, float scale, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto isWholeScale = scale == std::floor (scale);

    const auto columns = (area.getWidth() + tileSize - 1) / tileSize;
    const auto rows = (area.getHeight() + tileSize - 1) / tileSize;

    const auto tilesToArea = [&] (int column, int row, int width, int height)
    {
        return juce::Rectangle<int> (column * tileSize, row * tileSize, width * tileSize, height * tileSize)
                   .getIntersection (area.withZeroOrigin());
    };

    // The image's pixels that a fill or a copy of part of the area touches; at a fractional scale
    // those that it shares with its neighbours too.
    const auto pixelsOf = [&] (juce::Rectangle<int> part)
    {
        const auto touched = (part.toFloat() * scale).getSmallestIntegerContainer();
        return (isWholeScale ? touched : touched.expanded (1)).getIntersection (image.getBounds());
    };

    const auto tileColour = [&] (int column, int row)
    {
        return colourOf (pixels, pixelsOf (tilesToArea (column, row, 1, 1)));
    };

    const auto imageToArea = juce::AffineTransform::scale (1.0f / scale).translated (area.getPosition());

    // Runs of tiles of one colour along each row, joined with the same run on the rows above.
    std::vector<Run> open, current;

    const auto close = [&] (const Run& run, int bottom)
    {
        const auto part = tilesToArea (run.start, run.top, run.end - run.start, bottom - run.top);

        if (run.colour == copiedTile)
        {
            const auto source = pixelsOf (part);
            copies.push_back ({ image.getClippedImage (source),
                                juce::AffineTransform::translation (source.getPosition()).followedBy (imageToArea) });
            return;
        }

        auto fill = std::find_if (fills.begin(), fills.end(), [&] (const Fill& f) { return f.colour.getARGB() == run.colour; });

        if (fill == fills.end())
            fill = fills.insert (fills.end(), { juce::Colour (run.colour), {} });

        fill->rectangles.push_back (part + area.getPosition());
    };

    for (int row = 0; row <= rows; ++row)
    {
        current.clear();

        for (int column = 0; row < rows && column < columns;)
        {
            const auto colour = tileColour (column, row);
            auto end = column + 1;

            while (end < columns && tileColour (end, row) == colour)
                ++end;

            current.push_back ({ column, end, colour, row });
            column = end;
        }

        for (auto& run : current)
            for (const auto& above : open)
                if (run.continues (above))
                    run.top = above.top;

        for (const auto& above : open)
            if (std::none_of (current.begin(), current.end(), [&] (const Run& run) { return run.continues (above); }))
                close (above, row);

        std::swap (open, current);
    }
}

void LayerRegions::draw (juce::Graphics& g) const
{
    for (const auto& fill : fills)
    {
        g.setColour (fill.colour);

        for (const auto& rectangle : fill.rectangles)
            g.fillRect (rectangle);
    }

    // Last, so that a pixel shared with a filled tile at a fractional scale takes the image's colour.
    // Each piece lands on whole pixels; the low quality rounds away the error of 1 / scale, which
    // would otherwise have the piece resampled.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (const auto& copy : copies)
        g.drawImageTransformed (copy.pixels, copy.transform);
}
