#include "LayerRegions.h"

#include "JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // A tile's size at scale 1, in logical pixels; at other scales it covers about as much of
    // the picture. Wide and thin: a line of text or an edge is copied with few rows above and
    // below it, as copying a pixel costs several times filling one, while a row of the picture is
    // still crossed by only some dozens of runs.
    constexpr int tileWidth = 16;
    constexpr int tileHeight = 2;

    // Rows of tiles drawn at a time: a band of about 64 logical pixels.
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

    /** The pixels of some rows of a picture, addressed with the whole picture's coordinates, so
        that the band is drawn with the transform that a frame has: the other rows are not held,
        and the context it makes is clipped to the band.
    */
    class BandPixels final : public juce::ImagePixelData
    {
    public:
        BandPixels (juce::Rectangle<int> pictureBounds, juce::Rectangle<int> bandBounds)
            : ImagePixelData (juce::Image::RGB, pictureBounds.getRight(), pictureBounds.getBottom()),
              band (bandBounds),
              lineStride ((pixelStride * band.getWidth() + 3) & ~3)
        {
            rows.allocate ((size_t) lineStride * (size_t) band.getHeight(), false);
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            sendDataChangeMessage();
            return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this), juce::Point<int>(),
                                                                            juce::RectangleList<int> (band));
        }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            // Outside the band the address lies outside the rows held, and nothing may go there.
            const auto offset = (std::ptrdiff_t) (y - band.getY()) * lineStride + (std::ptrdiff_t) (x - band.getX()) * pixelStride;
            bitmap.data = rows.get() + offset;
            bitmap.size = (size_t) std::max<std::ptrdiff_t> (0, (std::ptrdiff_t) lineStride * band.getHeight() - offset);
            bitmap.pixelFormat = pixelFormat;
            bitmap.lineStride = lineStride;
            bitmap.pixelStride = pixelStride;

            if (mode != juce::Image::BitmapData::readOnly)
                sendDataChangeMessage();
        }

        juce::ImagePixelData::Ptr clone() override
        {
            auto* copy = new BandPixels (juce::Rectangle<int> (width, height), band);
            std::memcpy (copy->rows.get(), rows.get(), (size_t) lineStride * (size_t) band.getHeight());
            return *copy;
        }

        std::unique_ptr<juce::ImageType> createType() const override     { return std::make_unique<juce::SoftwareImageType>(); }

    private:
        static constexpr int pixelStride = (int) sizeof (juce::PixelRGB);

        const juce::Rectangle<int> band;
        const int lineStride;
        juce::HeapBlock<juce::uint8> rows;
    };

    /** The factor that takes scale back to exactly 1, where one exists, so that what is kept in
        physical pixels lands on whole pixels under a frame's transform.
    */
    float inverseOf (float scale)
    {
        const auto inverse = 1.0f / scale;

        for (const auto candidate : { inverse, std::nextafter (inverse, 0.0f), std::nextafter (inverse, 2.0f * inverse) })
            if (JuceCompat::exactlyEqual (candidate * scale, 1.0f))
                return candidate;

        return inverse;
    }
}

LayerRegions::LayerRegions (const PaintFunction& paintPicture, juce::Rectangle<int> area, float pictureScale)
    : scale (pictureScale)
{
    // The physical pixels that the area covers: its corner is on a whole pixel, and the picture
    // covers every pixel that it touches.
    const auto picture = (area.toFloat() * scale).getSmallestIntegerContainer();

    const auto tileSize = juce::Point<int> (std::max (1, juce::roundToInt ((float) tileWidth * scale)),
                                            std::max (1, juce::roundToInt ((float) tileHeight * scale)));
    const auto columns = (picture.getWidth() + tileSize.x - 1) / tileSize.x;
    const auto rows = (picture.getHeight() + tileSize.y - 1) / tileSize.y;

    const auto tilesToPixels = [&] (int column, int row, int width, int height)
    {
        return juce::Rectangle<int> (picture.getX() + column * tileSize.x, picture.getY() + row * tileSize.y,
                                     width * tileSize.x, height * tileSize.y)
                   .getIntersection (picture);
    };

    juce::Image band;

    const auto close = [&] (const Run& run, int bottom)
    {
        const auto part = tilesToPixels (run.start, run.top, run.end - run.start, bottom - run.top);

        if (run.colour != copiedTile)
            addFill (juce::Colour (run.colour), part);
        else
            pieces.push_back ({ band.getClippedImage (part).createCopy(), part.getPosition() });
    };

    // Runs of tiles of one colour along each row, joined with the same run on the rows above;
    // a run to be copied is closed at the end of its band, whose pixels are let go.
    std::vector<Run> open, current;
    std::vector<juce::uint32> colours ((size_t) columns);

    for (int firstRow = 0; firstRow < rows; firstRow += rowsPerBand)
    {
        const auto lastRow = std::min (rows, firstRow + rowsPerBand);
        band = juce::Image (new BandPixels (picture, tilesToPixels (0, firstRow, columns, lastRow - firstRow)));

        {
            juce::Graphics g (band);
            g.addTransform (juce::AffineTransform::scale (scale));
            paintPicture (g);
        }

        const juce::Image::BitmapData pixels (band, juce::Image::BitmapData::readOnly);

        for (int row = firstRow; row < lastRow; ++row)
        {
            for (int column = 0; column < columns; ++column)
                colours[(size_t) column] = colourOf (pixels, tilesToPixels (column, row, 1, 1));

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

int LayerRegions::getNumberOfDraws() const noexcept
{
    auto draws = (int) pieces.size();

    for (const auto& fill : fills)
        draws += (int) fill.rectangles.size();

    return draws;
}

void LayerRegions::draw (juce::Graphics& g) const
{
    const juce::Graphics::ScopedSaveState state (g);

    // From here on a unit is a physical pixel, as the fills and pieces are kept.
    g.addTransform (juce::AffineTransform::scale (inverseOf (scale)));

    for (const auto& fill : fills)
    {
        g.setColour (fill.colour);

        for (const auto& rectangle : fill.rectangles)
            g.fillRect (rectangle);
    }

    // The low quality has each piece copied pixel for pixel even where the inverse of the scale
    // is not exact, rather than resampled.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (const auto& piece : pieces)
        g.drawImageAt (piece.pixels, piece.position.x, piece.position.y);
}
