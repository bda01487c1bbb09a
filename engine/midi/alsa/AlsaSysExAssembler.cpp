#include "AlsaSysExAssembler.h"

#include <algorithm>

namespace
{
    bool isRealTime (juce::uint8 byte)    { return byte >= 0xf8; }
    bool isStatus (juce::uint8 byte)      { return byte >= 0x80; }
}

void AlsaSysExAssembler::addSysExData (const juce::uint8* data, size_t size, Messages& complete)
{
    const auto* end = data + size;

    while (data < end)
    {
        // Data bytes are taken a run at a time, up to the next status byte.
        const auto* runEnd = std::find_if (data, end, isStatus);

        if (assembling)
            append (data, (size_t) (runEnd - data));

        if (runEnd == end)
            return;

        const auto status = *runEnd;
        data = runEnd + 1;

        if (status == 0xf0)
            start();
        else if (status == 0xf7)
            finish (complete);
        else if (isRealTime (status))
            complete.emplace_back (status);
        else
            drop();
    }
}

void AlsaSysExAssembler::addMessages (const juce::uint8* data, size_t size, Messages& complete)
{
    const auto* end = data + size;

    while (data < end && isStatus (*data))
    {
        const auto status = *data;
        const auto length = (size_t) juce::MidiMessage::getMessageLengthFromFirstByte (status);

        if (length > (size_t) (end - data))
            return;

        if (assembling && ! isRealTime (status))
            drop();

        complete.emplace_back (data, (int) length);
        data += length;
    }
}

void AlsaSysExAssembler::reset()
{
    drop();
}

void AlsaSysExAssembler::start()
{
    // A new F0 drops whatever was left unfinished.
    message.assign (1, 0xf0);
    assembling = true;
}

void AlsaSysExAssembler::append (const juce::uint8* data, size_t size)
{
    if (message.size() + size > maxMessageSize)
    {
        drop();
        return;
    }

    message.insert (message.end(), data, data + size);
}

void AlsaSysExAssembler::finish (Messages& complete)
{
    if (! assembling)
        return;

    const juce::uint8 endOfSysEx = 0xf7;
    append (&endOfSysEx, 1);

    // Appending may have found it too long and dropped it.
    if (assembling)
        complete.emplace_back (message.data(), (int) message.size());

    message.clear();
    assembling = false;
}

void AlsaSysExAssembler::drop()
{
    // The memory goes too: what an endless message took is not kept for the next one.
    std::vector<juce::uint8>().swap (message);
    assembling = false;
}
