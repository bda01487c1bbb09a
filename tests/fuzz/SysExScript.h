#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    How the SysEx assembly fuzzer reads its input: a list of steps, each either a piece of MIDI
    arriving on one of three inputs or an emptying of the station's queue.

    A step is a control byte, then for a piece a length byte and that many bytes (fewer if the
    input ends first; a piece may be empty). The control byte clearStep empties the queue, any
    other value names the input, modulo numInputs.
*/
namespace SysExScript
{
    using Bytes = std::vector<juce::uint8>;

    constexpr int numInputs = 3;
    constexpr juce::uint8 clearStep = 0xff;
    constexpr size_t maxPieceSize = 255;

    struct Step
    {
        bool clear = false;
        int input = 0;
        Bytes piece;
    };

    std::vector<Step> read (const juce::uint8* data, size_t size);

    /** The script's bytes; every piece must be at most maxPieceSize bytes. */
    Bytes write (const std::vector<Step>& steps);

    /** Input identifiers as opaque as real ones; one is the tail of another, as on Linux. */
    juce::String inputId (int input);
}
