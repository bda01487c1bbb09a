/*
 * Checks the hex texts of FootswitchMessages for length, header fields, check byte and decoded
 * values. Texts go through hexToBytes into raw bytes, and decodeSettingData turns those into maps
 * from address to value. The helpers build expected maps, fold the programme's steps into one
 * image and strip zero entries for comparison. The step number indexes both stepChecks and
 * programmeMessages, so the two must keep the same order. The image and the first read reply are
 * held against the same final values.
 */
#include "ProgrammeCheckValues.h"

#include "engine/DataMessage.h"
#include "engine/FootswitchMessages.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    using namespace FootswitchMessages;

    /** One row of the programme: what its write message must hold. */
    struct StepCheck
    {
        int byte4;
        Bytes addressBytes;   // bytes 9 to 12
        int numDataBytes;
        size_t length;
        Bytes beforeEnd;      // the two bytes before F7
    };

    // Row n describes step n. An address is sent in 7-bit groups, lowest first: row 6 has 0x32,
    // 0x06, so 50 + 6 * 128 = 818, and its 128 data bytes fill 818 to 945. The length follows from
    // the data count: 80 values and a check byte are 648 bits, packed into 93 bytes, and 17 + 93 +
    // 1 for F7 makes 111.
    const StepCheck stepChecks[] =
    {
        { 0x49, { 0x0c, 0x00, 0x00, 0x00 }, 1,   21,  { 0x5c, 0x03 } },
        { 0x41, { 0x12, 0x05, 0x00, 0x00 }, 80,  111, { 0x30, 0x01 } },
        { 0x41, { 0x12, 0x05, 0x00, 0x00 }, 80,  111, { 0x10, 0x08 } },
        { 0x49, { 0x00, 0x00, 0x00, 0x00 }, 1,   21,  { 0x62, 0x03 } },
        { 0x49, { 0x0d, 0x00, 0x00, 0x00 }, 1,   21,  { 0x52, 0x03 } },
        { 0x41, { 0x0e, 0x00, 0x00, 0x00 }, 80,  111, { 0x60, 0x09 } },
        { 0x41, { 0x32, 0x06, 0x00, 0x00 }, 128, 166, { 0x18, 0x02 } },
        { 0x41, { 0x0e, 0x00, 0x00, 0x00 }, 80,  111, { 0x20, 0x00 } },
        { 0x41, { 0x32, 0x06, 0x00, 0x00 }, 128, 166, { 0x18, 0x02 } },
        { 0x41, { 0x5e, 0x00, 0x00, 0x00 }, 80,  111, { 0x50, 0x0f } },
        { 0x41, { 0x32, 0x0a, 0x00, 0x00 }, 128, 166, { 0x10, 0x02 } },
        { 0x49, { 0x2e, 0x01, 0x00, 0x00 }, 1,   21,  { 0x10, 0x01 } },
        { 0x41, { 0x2f, 0x01, 0x00, 0x00 }, 80,  111, { 0x58, 0x0f } },
        { 0x41, { 0x32, 0x07, 0x00, 0x00 }, 128, 166, { 0x18, 0x06 } },
        { 0x41, { 0x2f, 0x01, 0x00, 0x00 }, 80,  111, { 0x10, 0x06 } },
        { 0x41, { 0x32, 0x07, 0x00, 0x00 }, 128, 166, { 0x18, 0x06 } },
        { 0x41, { 0x7f, 0x01, 0x00, 0x00 }, 80,  111, { 0x38, 0x05 } },
        { 0x41, { 0x32, 0x0b, 0x00, 0x00 }, 128, 166, { 0x10, 0x06 } },
        { 0x49, { 0x4f, 0x02, 0x00, 0x00 }, 1,   21,  { 0x4c, 0x02 } },
        { 0x41, { 0x50, 0x02, 0x00, 0x00 }, 80,  111, { 0x48, 0x05 } },
        { 0x41, { 0x32, 0x08, 0x00, 0x00 }, 128, 166, { 0x14, 0x02 } },
        { 0x41, { 0x50, 0x02, 0x00, 0x00 }, 80,  111, { 0x78, 0x0b } },
        { 0x41, { 0x32, 0x08, 0x00, 0x00 }, 128, 166, { 0x14, 0x02 } },
        { 0x41, { 0x20, 0x03, 0x00, 0x00 }, 80,  111, { 0x18, 0x0b } },
        { 0x41, { 0x32, 0x0c, 0x00, 0x00 }, 128, 166, { 0x0c, 0x02 } },
        { 0x41, { 0x71, 0x03, 0x00, 0x00 }, 80,  111, { 0x40, 0x0b } },
        { 0x41, { 0x32, 0x09, 0x00, 0x00 }, 128, 166, { 0x14, 0x06 } },
        { 0x41, { 0x71, 0x03, 0x00, 0x00 }, 80,  111, { 0x68, 0x01 } },
        { 0x41, { 0x32, 0x09, 0x00, 0x00 }, 128, 166, { 0x14, 0x06 } },
        { 0x49, { 0x70, 0x03, 0x00, 0x00 }, 1,   21,  { 0x0a, 0x00 } },
        { 0x41, { 0x71, 0x03, 0x00, 0x00 }, 80,  111, { 0x68, 0x01 } },
        { 0x41, { 0x32, 0x09, 0x00, 0x00 }, 128, 166, { 0x14, 0x06 } },
        { 0x41, { 0x41, 0x04, 0x00, 0x00 }, 80,  111, { 0x78, 0x00 } },
        { 0x41, { 0x32, 0x0d, 0x00, 0x00 }, 128, 166, { 0x0c, 0x06 } },
    };

    /** The count field (bytes 13 to 16) for each number of data bytes the programme writes. */
    Bytes countFieldFor (int numDataBytes)
    {
        // The field is the count times 16 in 7-bit groups, lowest first: 80 * 16 = 1280 = 10 * 128
        // gives 0x00, 0x0a. Another count yields an empty result, which cannot equal four message
        // bytes, so a new size fails until it has a case here.
        switch (numDataBytes)
        {
            case 1:   return { 0x10, 0x00, 0x00, 0x00 };
            case 80:  return { 0x00, 0x0a, 0x00, 0x00 };
            case 128: return { 0x00, 0x10, 0x00, 0x00 };
            default:  return {};
        }
    }

    const SettingMap& nonZeroFinalValues = ProgrammeCheckValues::nonZeroFinalValues;

    // An address written with 0 and one never written look the same in the result, so the set of
    // addresses has to be checked separately.
    SettingMap nonZeroEntries (const SettingMap& settings)
    {
        SettingMap nonZero;

        for (const auto& [address, value] : settings)
            if (value != 0)
                nonZero[address] = value;

        return nonZero;
    }

    /** The addresses first to last, each with the value 0. */
    SettingMap zeros (int first, int last)
    {
        // Both ends are included, so zeros (0, 0) has one entry; a last below first gives an empty
        // map.
        SettingMap settings;

        for (int address = first; address <= last; ++address)
            settings[address] = 0;

        return settings;
    }

    /** Every step decoded in sending order, later steps replacing what earlier ones wrote. */
    SettingMap programmeImage()
    {
        SettingMap image;

        for (const auto& text : programmeMessages())
            for (const auto& [address, value] : decodeSettingData (hexToBytes (text)))
                image[address] = value;

        return image;
    }

    // count must not exceed bytes.size(), or the range would start before the first byte.
    Bytes lastBytes (const Bytes& bytes, size_t count)
    {
        return Bytes (bytes.end() - (std::ptrdiff_t) count, bytes.end());
    }
}

TEST (FootswitchMessages, EveryTextHasItsLengthAndFraming)
{
    struct TextCheck
    {
        juce::String name;
        juce::String text;
        size_t length;
        bool isComplete;
    };

    std::vector<TextCheck> checks
    {
        { "probeMessage",       probeMessage,          10,   true },
        { "probeReplyPrefix",   probeReplyPrefix,      4,    false },
        { "readRequests[0]",    readRequests[0],       20,   true },
        { "readRequests[1]",    readRequests[1],       20,   true },
        { "readReplyPrefix",    readReplyPrefix,       5,    false },
        { "writeAckPrefix",     writeAckPrefix,        5,    false },
        { "expectedReplies[0]", expectedReplies()[0],  1173, true },
        { "expectedReplies[1]", expectedReplies()[1],  990,  true },
    };

    ASSERT_EQ (expectedReplies().size(), 2);
    ASSERT_EQ (programmeMessages().size(), numProgrammeSteps);
    // Fatal, since the loop below would read past a table with fewer rows than steps.
    ASSERT_EQ (std::size (stepChecks), (size_t) numProgrammeSteps);

    for (int step = 0; step < numProgrammeSteps; ++step)
        checks.push_back ({ "programmeMessages[" + juce::String (step) + "]", programmeMessages()[step],
                            stepChecks[step].length, true });

    for (const auto& check : checks)
    {
        SCOPED_TRACE (check.name);

        // The text is checked before decoding because hexToBytes hides some damage: it skips
        // blanks and reads a character that is no hex digit as 0.
        EXPECT_EQ ((size_t) check.text.length(), 2 * check.length);
        EXPECT_TRUE (check.text.containsOnly ("0123456789abcdef"));

        const auto bytes = hexToBytes (check.text);
        ASSERT_EQ (bytes.size(), check.length);
        EXPECT_EQ (bytes.front(), 0xf0);

        if (check.isComplete)
        {
            EXPECT_EQ (bytes.back(), 0xf7);
        }
    }
}

TEST (FootswitchMessages, FixedMessagesAndPrefixesHoldTheirBytes)
{
    EXPECT_EQ (hexToBytes (probeMessage), (Bytes { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 }));
    EXPECT_EQ (hexToBytes (probeReplyPrefix), (Bytes { 0xf0, 0x00, 0x32, 0x45 }));
    EXPECT_EQ (hexToBytes (readReplyPrefix), (Bytes { 0xf0, 0x00, 0x32, 0x0d, 0x49 }));
    EXPECT_EQ (hexToBytes (writeAckPrefix), (Bytes { 0xf0, 0x00, 0x32, 0x01, 0x08 }));

    // Bytes 9 to 12 hold the start address, 13 to 16 the count times 16. Request 0 has 0x10 + 0x7e
    // * 128 = 16144, so 1009 values from address 0; request 1 starts directly after them, at 0x71
    // + 7 * 128 = 1009, and asks for 849.
    EXPECT_EQ (juce::String (readRequests[0]), "f000320d410000000200000000107e00000700f7");
    EXPECT_EQ (juce::String (readRequests[1]), "f000320d410000000271070000106a00003301f7");
}

TEST (FootswitchMessages, ProgrammeStepsAreTheDocumentedWrites)
{
    // Comparing one step whole also covers its byte 17, which the field checks below leave out.
    EXPECT_EQ (programmeMessages()[3], "f000320949000000020000000010000000096203f7");

    for (int step = 0; step < numProgrammeSteps; ++step)
    {
        SCOPED_TRACE ("step " + std::to_string (step));

        const auto& check = stepChecks[step];
        const auto bytes = hexToBytes (programmeMessages()[step]);
        ASSERT_EQ (bytes.size(), check.length);

        EXPECT_EQ (Bytes (bytes.begin(), bytes.begin() + 9),
                   (Bytes { 0xf0, 0x00, 0x32, 0x09, (juce::uint8) check.byte4,
                            (juce::uint8) (check.numDataBytes / 16), 0x00, 0x00, 0x02 }));
        EXPECT_EQ (Bytes (bytes.begin() + 9, bytes.begin() + 13), check.addressBytes);
        EXPECT_EQ (Bytes (bytes.begin() + 13, bytes.begin() + 17), countFieldFor (check.numDataBytes));
        // The check byte lies within these two bytes, so they can differ between steps that share
        // an address, such as 1 and 2.
        EXPECT_EQ (Bytes (bytes.end() - 3, bytes.end() - 1), check.beforeEnd);
    }
}

TEST (FootswitchMessages, OnlyTheDocumentedStepsRepeatEachOther)
{
    // The lower step comes first, as the loop below looks pairs up that way. Three equal messages
    // need three pairs, as 26, 28 and 31 show.
    const std::set<std::pair<int, int>> repeats { { 6, 8 }, { 13, 15 }, { 20, 22 }, { 26, 28 },
                                                  { 26, 31 }, { 28, 31 }, { 27, 30 } };

    const auto& messages = programmeMessages();

    // Comparing two truth values makes the test fail both for an unlisted repeat and for a listed
    // pair that differs.
    for (int first = 0; first < numProgrammeSteps; ++first)
        for (int second = first + 1; second < numProgrammeSteps; ++second)
            EXPECT_EQ (messages[first] == messages[second], repeats.count ({ first, second }) == 1)
                << "steps " << first << " and " << second;
}

TEST (FootswitchMessages, DataMessagesCarryAValidCheckByte)
{
    juce::StringArray texts { readRequests[0], readRequests[1] };
    texts.addArray (expectedReplies());
    texts.addArray (programmeMessages());

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 40).toStdString());

        const auto bytes = hexToBytes (text);
        ASSERT_GE (bytes.size(), 20u);

        // Unpack every payload byte, F7 excluded, into one bit stream, 7 bits each, least
        // significant first; then read it back 8 bits at a time.
        std::vector<bool> bits;

        for (size_t i = 17; i + 1 < bytes.size(); ++i)
            for (int bit = 0; bit < 7; ++bit)
                bits.push_back (((bytes[i] >> bit) & 1) != 0);

        std::vector<int> stream;

        // Step 3 has the payload 09 62 03, which unpacks to 0x09 and 0xf1; the five bits left over
        // make no value and are checked as padding below.
        for (size_t start = 0; start + 8 <= bits.size(); start += 8)
        {
            int value = 0;

            for (size_t bit = 0; bit < 8; ++bit)
                value += bits[start + bit] ? (1 << bit) : 0;

            stream.push_back (value);
        }

        // A read request names a count but carries only the check byte. Replies share its byte 3
        // but have 0x49 in byte 4, and do carry values.
        const auto isRead = bytes[3] == 0x0d && bytes[4] == 0x41;
        const auto countField = bytes[13] + bytes[14] * 128 + bytes[15] * 16384 + bytes[16] * 2097152;
        const auto count = countField / 16;
        const auto numCarried = isRead ? 0 : count;
        // Adding 6 before dividing rounds up to whole 7-bit bytes: one value and the check byte
        // are 16 bits, so (16 + 6) / 7 = 3.
        const auto numPayloadBytes = (8 * (numCarried + 1) + 6) / 7;

        ASSERT_EQ (bytes.size(), (size_t) (18 + numPayloadBytes));
        ASSERT_GE (stream.size(), (size_t) (numCarried + 1));
        EXPECT_EQ (bytes[5], numCarried / 16);

        // The padding after the check byte is zero.
        for (size_t bit = (size_t) (8 * (numCarried + 1)); bit < bits.size(); ++bit)
            EXPECT_FALSE (bits[bit]);

        const auto address = bytes[9] + bytes[10] * 128 + bytes[11] * 16384 + bytes[12] * 2097152;
        // The check byte brings the sum to a multiple of 256. Address and count go in as plain
        // 8-bit bytes, not as the 7-bit groups sent. For step 3: 5 + address 0 + count 1 + value 9
        // + check byte 241 = 256.
        int sum = 5;

        for (int shift = 0; shift < 32; shift += 8)
            sum += ((address >> shift) & 0xff) + ((count >> shift) & 0xff);

        // The bound takes in the check byte, which follows the last value; for a read request it
        // is the only one added.
        for (int k = 0; k <= numCarried; ++k)
            sum += stream[(size_t) k];

        EXPECT_EQ (sum % 256, 0);
    }
}

TEST (FootswitchMessages, ReadRequestsAndShortStepsDecodeAsDocumented)
{
    EXPECT_TRUE (decodeSettingData (hexToBytes (readRequests[0])).empty());
    EXPECT_TRUE (decodeSettingData (hexToBytes (readRequests[1])).empty());

    EXPECT_EQ (decodeSettingData (hexToBytes (programmeMessages()[0])), (SettingMap { { 12, 0 } }));

    const auto step2 = decodeSettingData (hexToBytes (programmeMessages()[2]));
    ASSERT_EQ (step2.size(), 80u);
    EXPECT_EQ (step2.begin()->first, 658);
    EXPECT_EQ (step2.rbegin()->first, 737);
    EXPECT_EQ (nonZeroEntries (step2), (SettingMap { { 658, 1 }, { 660, 21 }, { 661, 127 } }));
}

TEST (FootswitchMessages, ProgrammeWritesTheDocumentedAddressesAndFinalValues)
{
    const auto image = programmeImage();

    // Three gaps stay unwritten: 1 to 11, 657 and 738 to 817. The ranges must not overlap, since
    // merge leaves out addresses already there: 1 + 645 + 80 + 1024 = 1750.
    auto written = zeros (0, 0);
    written.merge (zeros (12, 656));
    written.merge (zeros (658, 737));
    written.merge (zeros (818, 1841));
    ASSERT_EQ (written.size(), 1750u);

    // Equal size, together with each expected address being present, rules out a further address
    // in the image.
    EXPECT_EQ (image.size(), 1750u);

    for (const auto& [address, value] : written)
        EXPECT_EQ (image.count (address), 1u) << "address " << address;

    EXPECT_EQ (nonZeroEntries (image), nonZeroFinalValues);
}

TEST (FootswitchMessages, ExpectedRepliesAnswerTheReadRequests)
{
    const auto& replies = expectedReplies();
    ASSERT_EQ (replies.size(), 2);

    // Byte 5 is the count divided by 16, remainder dropped: 1009 / 16 = 63 (0x3f) and 849 / 16 =
    // 53 (0x35).
    const Bytes byte5 { 0x3f, 0x35 };
    const Bytes ends[] = { { 0x2e, 0x02, 0xf7 }, { 0x4c, 0x05, 0xf7 } };

    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE ("reply " + std::to_string (k));

        const auto reply = hexToBytes (replies[k]);
        const auto request = hexToBytes (readRequests[k]);

        EXPECT_EQ (Bytes (reply.begin(), reply.begin() + 5), (Bytes { 0xf0, 0x00, 0x32, 0x0d, 0x49 }));
        EXPECT_EQ (reply[5], byte5[(size_t) k]);
        // Address and count come back as requested. Byte 5 is left out because it is 0 in a
        // request, which carries no values.
        EXPECT_EQ (Bytes (reply.begin() + 6, reply.begin() + 17), Bytes (request.begin() + 6, request.begin() + 17));
        EXPECT_EQ (lastBytes (reply, 3), ends[k]);
    }

    // Reply 0 carries the programme's final value at every written address and 0 elsewhere.
    auto expected0 = zeros (0, 1008);

    // A final value at an address above 1008 would add an entry here and fail the comparison with
    // reply 0.
    for (const auto& [address, value] : nonZeroFinalValues)
        expected0[address] = value;

    EXPECT_EQ (decodeSettingData (hexToBytes (replies[0])), expected0);
    EXPECT_EQ (decodeSettingData (hexToBytes (replies[1])), zeros (1009, 1857));
}

TEST (FootswitchMessages, ReplyTextSurvivesTheTripThroughBytes)
{
    for (const auto& text : expectedReplies())
    {
        const auto bytes = hexToBytes (text);
        const auto backToText = juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);

        EXPECT_EQ (backToText, text);
        EXPECT_EQ (hexToBytes (backToText), bytes);
    }
}
