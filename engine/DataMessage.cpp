#include "DataMessage.h"

namespace
{
    constexpr int groupMask = (1 << DataMessageLayout::bitsPerGroup) - 1;

    /** A number held in four 7-bit groups, least significant first. The bytes are added in as they
        are, without masking.
    */
    int readGroups (const Bytes& message, int index)
    {
        int value = 0;

        for (int group = 0; group < DataMessageLayout::groupsPerNumber; ++group)
            value += message[(size_t) (index + group)] << (group * DataMessageLayout::bitsPerGroup);

        return value;
    }

    void appendGroups (Bytes& message, int value)
    {
        for (int group = 0; group < DataMessageLayout::groupsPerNumber; ++group)
            message.push_back ((juce::uint8) ((value >> (group * DataMessageLayout::bitsPerGroup)) & groupMask));
    }

    /** The sum of the four bytes of a 32-bit number. */
    int sumOfBytes (int value)
    {
        const auto bits = (juce::uint32) value;
        return (int) ((bits & 0xff) + ((bits >> 8) & 0xff) + ((bits >> 16) & 0xff) + (bits >> 24));
    }

    juce::uint8 checkByte (int address, int count, const Bytes& data)
    {
        auto sum = DataMessageLayout::checkSumStart + sumOfBytes (address) + sumOfBytes (count);

        for (auto byte : data)
            sum += byte;

        return (juce::uint8) ((256 - sum % 256) % 256);
    }

    /** Each byte gives its 8 bits, least significant first, to one stream that is cut into 7-bit
        groups; the last group is filled up with zero bits.
    */
    void appendPacked (Bytes& message, const Bytes& stream)
    {
        juce::uint32 bits = 0;
        int numBits = 0;

        for (auto byte : stream)
        {
            bits |= (juce::uint32) byte << numBits;
            numBits += 8;

            while (numBits >= DataMessageLayout::bitsPerGroup)
            {
                message.push_back ((juce::uint8) (bits & groupMask));
                bits >>= DataMessageLayout::bitsPerGroup;
                numBits -= DataMessageLayout::bitsPerGroup;
            }
        }

        if (numBits > 0)
            message.push_back ((juce::uint8) (bits & groupMask));
    }
}

int dataMessageAddress (const Bytes& message)
{
    if (message.size() < (size_t) DataMessageLayout::minimumLength)
        return 0;

    return readGroups (message, DataMessageLayout::addressIndex);
}

int dataMessageCount (const Bytes& message)
{
    if (message.size() < (size_t) DataMessageLayout::minimumLength)
        return 0;

    return readGroups (message, DataMessageLayout::countIndex) >> DataMessageLayout::countShift;
}

SettingMap decodeSettingData (const Bytes& message)
{
    SettingMap settings;

    if (message.size() < (size_t) DataMessageLayout::minimumLength)
        return settings;

    const auto address = dataMessageAddress (message);
    const auto count = dataMessageCount (message);
    const auto length = (int) message.size();

    juce::uint32 bits = 0;
    int numBits = 0;
    int k = 0;
    int i = DataMessageLayout::payloadIndex;

    // The last payload byte always holds (part of) the check byte, so reading stops before it.
    while (k < count)
    {
        bits |= (juce::uint32) (message[(size_t) i] & groupMask) << numBits;
        numBits += DataMessageLayout::bitsPerGroup;

        while (numBits >= 8 && k < count)
        {
            // Addresses only ascend, so each one goes in at the end without a search.
            settings.emplace_hint (settings.end(), address + k, (int) (bits & 0xff));
            bits >>= 8;
            numBits -= 8;
            ++k;
        }

        if (i + 3 >= length)
            break;

        ++i;
    }

    return settings;
}

juce::String buildDataMessage (juce::uint8 command, juce::uint8 byte4, int address, int count, const Bytes& data)
{
    // The address and the count field are 28-bit numbers, and byte 5 is a 7-bit one.
    jassert (address >= 0 && address < (1 << 28));
    jassert (count >= 0 && (count << DataMessageLayout::countShift) < (1 << 28));
    jassert ((data.size() >> DataMessageLayout::countShift) <= (size_t) groupMask);

    Bytes message (std::begin (DataMessageLayout::header), std::end (DataMessageLayout::header));
    message.push_back (command);
    message.push_back (byte4);
    message.push_back ((juce::uint8) (data.size() >> DataMessageLayout::countShift));
    message.insert (message.end(), std::begin (DataMessageLayout::fixedBytes6To8), std::end (DataMessageLayout::fixedBytes6To8));
    appendGroups (message, address);
    appendGroups (message, count << DataMessageLayout::countShift);

    auto stream = data;
    stream.push_back (checkByte (address, count, data));
    appendPacked (message, stream);

    message.push_back (DataMessageLayout::end);

    return juce::String::toHexString (message.data(), (int) message.size(), 0);
}
