/*
 * Runs each byte of a chunk through a small state machine whose state outlives the call, so a
 * message may be cut anywhere between two chunks. SysEx bytes gather in sysExPiece and other
 * messages in message, and both end up in the same list in stream order.
 */
#include "MidiStreamSplitter.h"

namespace
{
    /** How many bytes a message with this status byte has; 0 for SysEx and undefined bytes. */
    size_t lengthOfMessage (juce::uint8 status)
    {
        // C0 to DF carry one data byte, the other channel messages two: C5 & E0 is C0, so 2; 90 &
        // E0 is 80, so 3.
        if (status < 0xf0)
            return (status & 0xe0) == 0xc0 ? 2 : 3;

        switch (status)
        {
            case 0xf1: case 0xf3: return 2;
            case 0xf2:            return 3;
            case 0xf6:            return 1;
            default:              return 0;
        }
    }
}

std::vector<MidiStreamSplitter::Bytes> MidiStreamSplitter::add (const juce::uint8* data, size_t size)
{
    std::vector<Bytes> pieces;

    for (size_t i = 0; i < size; ++i)
        addByte (data[i], pieces);

    // Hands on an unfinished SysEx, but inSysEx stays set, so the next chunk continues it.
    flushSysEx (pieces);
    return pieces;
}

void MidiStreamSplitter::addByte (juce::uint8 byte, std::vector<Bytes>& pieces)
{
    if (byte >= 0xf8)
    {
        // The SysEx bytes before a real-time byte must go out first to keep the order.
        flushSysEx (pieces);
        pieces.push_back ({ byte });
        return;
    }

    if (byte == 0xf0)
    {
        flushSysEx (pieces);
        message.clear();
        runningStatus = 0;
        sysExPiece = { byte };
        inSysEx = true;
        return;
    }

    if (byte == 0xf7)
    {
        if (inSysEx)
        {
            sysExPiece.push_back (byte);
            flushSysEx (pieces);
            inSysEx = false;
        }

        return;
    }

    if (byte >= 0x80)
    {
        // Any other status ends a SysEx; what came of it goes on, for the joiner to drop.
        flushSysEx (pieces);
        inSysEx = false;
        runningStatus = byte < 0xf0 ? byte : 0;
        messageLength = lengthOfMessage (byte);
        message = { byte };
    }
    else if (inSysEx)
    {
        sysExPiece.push_back (byte);
        return;
    }
    else if (message.empty())
    {
        if (runningStatus == 0)
            return;

        // Running status: after 90 3C 40, the bytes 3E 40 give 90 3E 40.
        messageLength = lengthOfMessage (runningStatus);
        message = { runningStatus, byte };
    }
    else
    {
        message.push_back (byte);
    }

    if (messageLength == 0)
    {
        message.clear();
    }
    else if (message.size() == messageLength)
    {
        pieces.push_back (message);
        message.clear();
    }
}

void MidiStreamSplitter::flushSysEx (std::vector<Bytes>& pieces)
{
    if (! sysExPiece.empty())
        pieces.push_back (sysExPiece);

    sysExPiece.clear();
}
