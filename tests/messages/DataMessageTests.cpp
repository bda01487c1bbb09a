#include <gtest/gtest.h>

#include "engine/DataMessage.h"

#include <algorithm>

namespace
{
    /** A data message written straight from the layout, bit by bit: F0 00 32, command, byte 4,
        carried bytes / 16, 00 00 02, address and count x 16 as 7-bit groups, then the data and
        check byte as one stream of bits (each byte least significant bit first) cut into 7-bit
        payload bytes, the last one padded with zeros, then F7.
    */
    Bytes referenceMessage (int command, int byte4, int address, int count, const Bytes& data)
    {
        Bytes message { 0xf0, 0x00, 0x32, (juce::uint8) command, (juce::uint8) byte4,
                        (juce::uint8) (data.size() / 16), 0x00, 0x00, 0x02 };

        for (int group = 0; group < 4; ++group)
            message.push_back ((juce::uint8) ((address / (1 << (7 * group))) % 128));

        for (int group = 0; group < 4; ++group)
            message.push_back ((juce::uint8) ((count * 16 / (1 << (7 * group))) % 128));

        int sum = 5;

        for (int shift = 0; shift < 32; shift += 8)
            sum += ((address >> shift) & 0xff) + ((count >> shift) & 0xff);

        std::vector<bool> bits;

        const auto addByte = [&bits] (int byte)
        {
            for (int bit = 0; bit < 8; ++bit)
                bits.push_back (((byte >> bit) & 1) != 0);
        };

        for (auto byte : data)
        {
            sum += byte;
            addByte (byte);
        }

        addByte ((256 - sum % 256) % 256);

        for (size_t start = 0; start < bits.size(); start += 7)
        {
            int payloadByte = 0;

            for (size_t bit = 0; bit < 7 && start + bit < bits.size(); ++bit)
                if (bits[start + bit])
                    payloadByte += 1 << bit;

            message.push_back ((juce::uint8) payloadByte);
        }

        message.push_back (0xf7);
        return message;
    }

    juce::String toText (const Bytes& bytes)
    {
        return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
    }

    Bytes randomBytes (juce::Random& random, int size)
    {
        Bytes bytes;

        for (int i = 0; i < size; ++i)
            bytes.push_back ((juce::uint8) random.nextInt (256));

        return bytes;
    }

    /** Data bytes 1, 2, 3 ... so that every decoded value shows where it came from. */
    Bytes countingBytes (int size)
    {
        Bytes bytes;

        for (int i = 0; i < size; ++i)
            bytes.push_back ((juce::uint8) (i + 1));

        return bytes;
    }

    struct Layout
    {
        int address;
        int count;
    };

    /** Addresses and counts on both sides of every 7-bit group boundary, and data lengths that end
        the bit stream at every position within a payload byte.
    */
    const Layout layouts[] =
    {
        { 0, 0 }, { 12, 1 }, { 127, 2 }, { 128, 3 }, { 658, 4 }, { 1009, 5 }, { 16383, 6 },
        { 16384, 7 }, { 2097151, 8 }, { 2097152, 9 }, { 0x0fffffff, 15 }, { 818, 16 }, { 14, 80 },
        { 1714, 128 }, { 1009, 849 }, { 0, 1009 }, { 0x01234567, 2047 },
    };
}

TEST (MessagesDataMessage, BuildsTheDocumentedExamples)
{
    // A read request for addresses 0 to 1008: check byte (256 - (5 + F1 + 03)) mod 256 = 07,
    // packed into 07 00.
    EXPECT_EQ (buildDataMessage (0x0d, 0x41, 0, 1009, {}), "f000320d410000000200000000107e00000700f7");
    EXPECT_EQ (buildDataMessage (0x0d, 0x41, 1009, 849, {}), "f000320d410000000271070000106a00003301f7");

    // One data byte 09 at address 0: check byte F1, packed with it into 09 62 03.
    EXPECT_EQ (buildDataMessage (0x09, 0x49, 0, 1, { 0x09 }), "f000320949000000020000000010000000096203f7");
}

TEST (MessagesDataMessage, BuildsWhatTheReferenceEncoderBuilds)
{
    juce::Random random (20260216);

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("address " + std::to_string (layout.address) + ", count " + std::to_string (layout.count));

        // A read request carries no data, a reply or write carries count bytes.
        EXPECT_EQ (buildDataMessage (0x0d, 0x41, layout.address, layout.count, {}),
                   toText (referenceMessage (0x0d, 0x41, layout.address, layout.count, {})));

        const auto data = randomBytes (random, layout.count);

        EXPECT_EQ (buildDataMessage (0x09, 0x41, layout.address, layout.count, data),
                   toText (referenceMessage (0x09, 0x41, layout.address, layout.count, data)));

        const Bytes allOnes ((size_t) layout.count, 0xff);

        EXPECT_EQ (buildDataMessage (0x0d, 0x49, layout.address, layout.count, allOnes),
                   toText (referenceMessage (0x0d, 0x49, layout.address, layout.count, allOnes)));
    }
}

TEST (MessagesDataMessage, MessagesBuiltBitByBitDecodeToTheirData)
{
    juce::Random random (7);

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("address " + std::to_string (layout.address) + ", count " + std::to_string (layout.count));

        const auto data = randomBytes (random, layout.count);
        const auto message = referenceMessage (0x09, 0x41, layout.address, layout.count, data);

        EXPECT_EQ (dataMessageAddress (message), layout.address);
        EXPECT_EQ (dataMessageCount (message), layout.count);

        SettingMap expected;

        for (int k = 0; k < layout.count; ++k)
            expected[layout.address + k] = data[(size_t) k];

        EXPECT_EQ (decodeSettingData (message), expected);
    }
}

TEST (MessagesDataMessage, MessagesShorterThanTwentyBytesDecodeToNothing)
{
    const auto message = referenceMessage (0x09, 0x49, 12, 1, { 0x55 });
    ASSERT_EQ (message.size(), 21u);

    for (int length : { 0, 1, 5, 9, 13, 17, 18, 19 })
    {
        SCOPED_TRACE ("length " + std::to_string (length));

        const Bytes shortened (message.begin(), message.begin() + length);

        EXPECT_TRUE (decodeSettingData (shortened).empty());
        EXPECT_EQ (dataMessageAddress (shortened), 0);
        EXPECT_EQ (dataMessageCount (shortened), 0);
    }
}

TEST (MessagesDataMessage, PayloadThatEndsEarlyGivesOnlyTheAddressesItReaches)
{
    const int address = 658;
    const int count = 80;
    const auto data = countingBytes (count);
    const auto message = referenceMessage (0x09, 0x41, address, count, data);
    ASSERT_EQ (message.size(), 111u);

    // The payload is read from byte 17 up to the third byte from the end, 7 bits a byte.
    for (size_t length = 20; length <= message.size(); ++length)
    {
        SCOPED_TRACE ("length " + std::to_string (length));

        Bytes shortened (message.begin(), message.begin() + (std::ptrdiff_t) length - 1);
        shortened.push_back (0xf7);

        const auto payloadBytesRead = (int) length - 19;
        const auto reached = std::min (count, payloadBytesRead * 7 / 8);

        SettingMap expected;

        for (int k = 0; k < reached; ++k)
            expected[address + k] = data[(size_t) k];

        EXPECT_EQ (decodeSettingData (shortened), expected);
    }
}

TEST (MessagesDataMessage, HeaderGroupsAreReadWholeButPayloadBytesOnlyToSevenBits)
{
    auto message = referenceMessage (0x09, 0x41, 0, 2, { 0x11, 0x22 });
    ASSERT_EQ (message[17], 0x11);

    message[9] = 0x85;   // 0x85 at the lowest place, not 0x05
    message[10] = 0x01;  // + 128
    message[13] = 0x90;  // 0x90 / 16 = 9 bytes asked, more than the payload holds
    message[17] = 0x91;  // the top bit is no part of the data

    EXPECT_EQ (dataMessageAddress (message), 0x85 + 128);
    EXPECT_EQ (dataMessageCount (message), 9);

    // Two data bytes and the check byte fill 4 payload bytes; the decoder reads 3 of them (21 bits).
    const SettingMap expected { { 0x85 + 128, 0x11 }, { 0x85 + 129, 0x22 } };
    EXPECT_EQ (decodeSettingData (message), expected);
}
