/*
 * Turns data messages into bytes and back. build writes the header, then packs the data together
 * with its check byte; parse checks the fixed bytes, the lengths and the check byte in turn, and
 * fills in its result only when all of them agree. Which commands and address ranges make sense is
 * left to the caller.
 */
#include "SimulatedFootswitchCodec.h"

namespace SimulatedFootswitchCodec
{
    namespace
    {
        constexpr size_t headerSize = 17;   // F0 up to the last byte of the count field
        [[maybe_unused]] constexpr int maxField = (1 << 28) - 1;   // checked only in debug builds

        // For example, 300 becomes 2C 02 00 00: its low 7 bits are 2C, and 300 >> 7 is 2.
        void appendField (Bytes& out, int value)
        {
            for (int group = 0; group < 4; ++group)
                out.push_back ((juce::uint8) ((value >> (7 * group)) & 0x7f));
        }

        // Does not check the message's length: parse makes sure of at least 20 bytes before
        // reading up to index 16. Four groups give 28 bits, so value is never negative.
        bool readField (const Bytes& message, size_t index, int& value)
        {
            value = 0;

            for (int group = 0; group < 4; ++group)
            {
                const auto b = message[index + (size_t) group];

                if (b > 0x7f)
                    return false;

                value |= b << (7 * group);
            }

            return true;
        }

        int sumOfLittleEndianBytes (juce::uint32 value)
        {
            return (int) ((value & 0xff) + ((value >> 8) & 0xff) + ((value >> 16) & 0xff) + (value >> 24));
        }

        size_t packedSize (size_t numBytes)
        {
            // Rounds 8 x numBytes / 7 up: 1 byte takes 2 groups, 7 take exactly 8, and 8 take 10.
            return (8 * numBytes + 6) / 7;
        }
    }

    juce::uint8 checkByte (int address, int count, const Bytes& data)
    {
        int sum = 5 + sumOfLittleEndianBytes ((juce::uint32) address) + sumOfLittleEndianBytes ((juce::uint32) count);

        for (auto b : data)
            sum += b;

        // Brings the total up to a multiple of 256: address 18, count 1 and a data byte of 32 make
        // 56, which gives 200. The outer remainder turns 256 into 0.
        return (juce::uint8) ((256 - sum % 256) % 256);
    }

    Bytes pack (const Bytes& bytes)
    {
        Bytes payload;
        juce::uint32 bits = 0;
        int numBits = 0;

        for (auto b : bytes)
        {
            bits |= (juce::uint32) b << numBits;
            numBits += 8;

            // Up to 6 bits are left from earlier bytes, so a seventh byte makes 14 and yields two
            // groups. FF alone gives 7F, then 01 from the one bit left over.
            while (numBits >= 7)
            {
                payload.push_back ((juce::uint8) (bits & 0x7f));
                bits >>= 7;
                numBits -= 7;
            }
        }

        if (numBits > 0)
            payload.push_back ((juce::uint8) (bits & 0x7f));

        return payload;
    }

    Bytes unpack (const Bytes& payload, size_t numBytes)
    {
        Bytes bytes;
        juce::uint32 bits = 0;
        int numBits = 0;

        for (auto group : payload)
        {
            if (bytes.size() == numBytes)
                break;

            bits |= (juce::uint32) (group & 0x7f) << numBits;
            numBits += 7;

            // At most 7 bits are waiting when a group comes in, so it completes one byte at most.
            if (numBits >= 8)
            {
                bytes.push_back ((juce::uint8) (bits & 0xff));
                bits >>= 8;
                numBits -= 8;
            }
        }

        return bytes;
    }

    Bytes build (juce::uint8 command, juce::uint8 kind, int address, int count, const Bytes& data)
    {
        jassert (address >= 0 && address <= maxField && count >= 0 && (count << 4) <= maxField);

        // With 20 data bytes, byte 5 is 1 and the count field is 320, sent as 40 02 00 00. Neither
        // includes the check byte.
        Bytes message { 0xf0, 0x00, 0x32, command, kind, (juce::uint8) (data.size() >> 4), 0x00, 0x00, 0x02 };
        appendField (message, address);
        appendField (message, count << 4);

        auto carried = data;
        carried.push_back (checkByte (address, count, data));

        const auto payload = pack (carried);
        message.insert (message.end(), payload.begin(), payload.end());
        message.push_back (0xf7);
        return message;
    }

    bool parse (const Bytes& message, DataMessage& result)
    {
        // The shortest message is the header, two groups for a check byte alone, and F7.
        if (message.size() < headerSize + 3 || message.front() != 0xf0 || message.back() != 0xf7)
            return false;

        if (message[1] != 0x00 || message[2] != 0x32 || message[6] != 0x00 || message[7] != 0x00 || message[8] != 0x02)
            return false;

        int address = 0, countField = 0;

        if (! readField (message, 9, address) || ! readField (message, 13, countField) || (countField & 0x0f) != 0)
            return false;

        const auto command = message[3];
        const auto kind = message[4];
        const int count = countField >> 4;
        const bool isReadRequest = (command == readCommand && kind == requestKind);
        const auto numCarried = isReadRequest ? (size_t) 0 : (size_t) count;

        if (message[5] != (juce::uint8) (numCarried >> 4))
            return false;

        const Bytes payload (message.begin() + (std::ptrdiff_t) headerSize, message.end() - 1);

        // Checked before unpacking, so that carried is sure to hold numCarried + 1 bytes and
        // back() has one to read.
        if (payload.size() != packedSize (numCarried + 1))
            return false;

        for (auto group : payload)
            if (group > 0x7f)
                return false;

        auto carried = unpack (payload, numCarried + 1);
        const auto check = carried.back();
        carried.pop_back();

        if (check != checkByte (address, count, carried))
            return false;

        result = { command, kind, address, count, std::move (carried) };
        return true;
    }
}
