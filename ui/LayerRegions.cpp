#include "LayerRegions.h"

#include <algorithm>

namespace
{
    // Wide and thin: a line of text or an edge is copied with few rows above and below it, as
    // copying a pixel costs several times filling one, while a row of the picture is still
    // crossed by only some dozens of runs.
    constexpr int tileWidth = 16;
    constexpr int tileHeight = 2;

    // Rows of tiles drawn at a time: a band of 64 pixels at scale 1.
    constexpr int rowsPerBand = 32;

    // A run of one colour this many tiles long or shorter between two copied runs is copied
    // with them: filling it would take a fill and a second piece, each some hundreds of
    // instructions besides its pixels, more than copying those tiles rather than filling them.
    constexpr int longestGapCopied = 2;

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

    /** Marks as copied each run of one colour, along a row of tiles, that is no longer than
        longestGapCopied and has copied tiles on both sides.
    */
    void copyShortGaps (std::vector<juce::uint32>& colours)
    {
        const auto count = colours.size();

        for (size_t start = 0; start < count;)
        {
            auto end = start + 1;

            while (end < count && colours[end] == colours[start])
                ++end;

            const auto isGap = colours[start] != copiedTile && end - start <= (size_t) longestGapCopied
                                && start > 0 && colours[start - 1] == copiedTile
                                && end < count && colours[end] == copiedTile;

            if (isGap)
                std::fill (colours.begin() + (std::ptrdiff_t) start, colours.begin() + (std::ptrdiff_t) end, copiedTile);

            start = end;
        }
    }
}

LayerRegions::LayerRegions (const PaintFunction& paintPicture, juce::Rectangle<int> area, float scale)
{
    const auto imageBounds = area.withZeroOrigin() * scale;
    const auto isWholeScale = scale == std::floor (scale);

    const auto columns = (area.getWidth() + tileWidth - 1) / tileWidth;
    const auto rows = (area.getHeight() + tileHeight - 1) / tileHeight;

    const auto tilesToArea = [&] (int column, int row, int width, int height)
    {
        return juce::Rectangle<int> (column * tileWidth, row * tileHeight, width * tileWidth, height * tileHeight)
                   .getIntersection (area.withZeroOrigin());
    };

    // The physical pixels that a fill or a copy of part of the area touches; at a fractional
    // scale those that it shares with its neighbours too.
    const auto pixelsOf = [&] (juce::Rectangle<int> part)
    {
        const auto touched = (part.toFloat() * scale).getSmallestIntegerContainer();
        return (isWholeScale ? touched : touched.expanded (1)).getIntersection (imageBounds);
    };

    const auto imageToArea = juce::AffineTransform::scale (1.0f / scale).translated (area.getPosition());

    juce::Image band;
    juce::Rectangle<int> bandPixels;

    const auto close = [&] (const Run& run, int bottom)
    {
        const auto part = tilesToArea (run.start, run.top, run.end - run.start, bottom - run.top);

        if (run.colour != copiedTile)
        {
            addFill (juce::Colour (run.colour), part + area.getPosition());
            return;
        }

        const auto source = pixelsOf (part);
        pieces.push_back ({ band.getClippedImage (source - bandPixels.getPosition()).createCopy(),
                            juce::AffineTransform::translation (source.getPosition()).followedBy (imageToArea) });
    };

    // Runs of tiles of one colour along each row, joined with the same run on the rows above;
    // a run to be copied is closed at the end of its band, whose pixels are let go.
    std::vector<Run> open, current;
    std::vector<juce::uint32> colours ((size_t) columns);

    for (int firstRow = 0; firstRow < rows; firstRow += rowsPerBand)
    {
        const auto lastRow = std::min (rows, firstRow + rowsPerBand);
        bandPixels = pixelsOf (tilesToArea (0, firstRow, columns, lastRow - firstRow));

        band = juce::Image (juce::Image::RGB, bandPixels.getWidth(), bandPixels.getHeight(), false, juce::SoftwareImageType());

        {
            juce::Graphics g (band);
            g.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                .scaled (scale)
                                .translated (0.0f, (float) -bandPixels.getY()));
            paintPicture (g);
        }

        const juce::Image::BitmapData pixels (band, juce::Image::BitmapData::readOnly);

        const auto tileColour = [&] (int column, int row)
        {
            return colourOf (pixels, pixelsOf (tilesToArea (column, row, 1, 1)) - bandPixels.getPosition());
        };

        for (int row = firstRow; row < lastRow; ++row)
        {
            for (int column = 0; column < columns; ++column)
                colours[(size_t) column] = tileColour (column, row);

            copyShortGaps (colours);

            current.clear();

            for (int column = 0; column < columns;)
            {
                const auto colour = colours[(size_t) column];
                auto end = column + 1;

                while (end < columns && colours[(size_t) end] == colour)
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

        const auto isCopied = [] (const Run& run) { return run.colour == copiedTile; };

        for (const auto& run : open)
            if (isCopied (run) || lastRow == rows)
                close (run, lastRow);

        open.erase (std::remove_if (open.begin(), open.end(), isCopied), open.end());
    }
}

void LayerRegions::addFill (juce::Colour colour, juce::Rectangle<int> rectangle)
{
    auto fill = std::find_if (fills.begin(), fills.end(), [colour] (const Fill& f) { return f.colour == colour; });

    if (fill == fills.end())
        fill = fills.insert (fills.end(), { colour, {} });

    fill->rectangles.push_back (rectangle);
}

void LayerRegions::draw (juce::Graphics& g) const
{
    for (const auto& fill : fills)
    {
        g.setColour (fill.colour);

        for (const auto& rectangle : fill.rectangles)
            g.fillRect (rectangle);
    }

    // Last, so that a pixel shared with a filled tile at a fractional scale takes the picture's
    // colour. Each piece lands on whole pixels; the low quality rounds away the error of
    // 1 / scale, which would otherwise have the piece resampled.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (const auto& piece : pieces)
        g.drawImageTransformed (piece.pixels, piece.transform);
}
