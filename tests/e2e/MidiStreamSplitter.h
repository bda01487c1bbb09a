#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Cuts a raw MIDI byte stream, read in chunks of any size, into the pieces that a sequencer
    makes of it and MessageJoiner joins: what a chunk holds of a SysEx as one piece, each other
    message whole once its last byte has come (running status included), and each real-time
    byte on its own.
*/
class MidiStreamSplitter
{
public:
    using Bytes = std::vector<juce::uint8>;

    /** Takes the next chunk of the stream and returns the pieces it completes, in order. */
    std::vector<Bytes> add (const juce::uint8* data, size_t size);

private:
    void addByte (juce::uint8 byte, std::vector<Bytes>& pieces);
    void flushSysEx (std::vector<Bytes>& pieces);

    Bytes sysExPiece;
    bool inSysEx = false;
    Bytes message;
    juce::uint8 runningStatus = 0;
    size_t messageLength = 0;
};
