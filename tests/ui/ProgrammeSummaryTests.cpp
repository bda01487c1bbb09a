/*
 * Checks how a programme's hex messages become the short texts and channels shown for the switches
 * and the expression input. Write messages are replayed by buildProgrammeImage into a map from
 * address to value, and summariseProgrammeImage reads fixed blocks of that map. Some tests go the
 * whole way from messages, built by the helpers below; others fill the map by hand to reach cases
 * the built-in programme lacks. An address absent from the map is a case of its own.
 */
#include "MainComponentTestAccess.h"
#include "ProgrammeCheckValues.h"
#include "engine/FootswitchMessages.h"
#include "engine/ProgrammeSummary.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    /** A data message laid out as the footswitch expects, built here from the layout alone:
        header, address and byte count x 16 in 7-bit groups, then the data and the check byte
        packed 8 bits into 7, least significant bit first.
    */
    juce::String dataMessage (juce::uint8 command, int address, const std::vector<int>& data)
    {
        const auto count = (int) data.size();
        // A single data byte is marked 0x49, any other count 0x41. The byte after that holds the
        // whole sixteens of the count, so it is 0 for fewer than 16 bytes.
        Bytes bytes { 0xf0, 0x00, 0x32, command, (juce::uint8) (count == 1 ? 0x49 : 0x41),
                      (juce::uint8) (count >> 4), 0x00, 0x00, 0x02 };

        const auto addGroups = [&bytes] (int value)
        {
            // The lowest group goes first, and four groups hold 28 bits. Address 658 is 5 x 128 +
            // 18, so it becomes 0x12, 0x05, 0x00, 0x00.
            for (int group = 0; group < 4; ++group)
                bytes.push_back ((juce::uint8) ((value >> (7 * group)) & 0x7f));
        };

        addGroups (address);
        addGroups (count << 4);

        // The sum takes in 5, the bytes of the address and count, and the data; the check byte
        // then brings it to a multiple of 256. The single byte 9 at address 0 gives 5 + 1 + 9 =
        // 15, so its check byte is 241.
        int sum = 5;

        for (int shift = 0; shift < 32; shift += 8)
            sum += ((address >> shift) & 0xff) + ((count >> shift) & 0xff);

        std::vector<int> carried (data);

        for (auto value : data)
            sum += value;

        // The outer % 256 turns 256 into 0 when the sum is already a multiple of 256.
        carried.push_back ((256 - sum % 256) % 256);

        // With the bytes 9 and 241, the 9 fills one group, 0x09, and leaves one zero bit waiting.
        // 241 goes in above that bit, making 482, whose low seven bits are 0x62, and the remaining
        // 3 goes out as the last group.
        int bits = 0, bitCount = 0;

        for (auto value : carried)
        {
            bits |= value << bitCount;
            bitCount += 8;

            for (; bitCount >= 7; bitCount -= 7, bits >>= 7)
                bytes.push_back ((juce::uint8) (bits & 0x7f));
        }

        // Nothing is left over when the data and check byte together come to a multiple of seven
        // bytes.
        if (bitCount > 0)
            bytes.push_back ((juce::uint8) (bits & 0x7f));

        bytes.push_back (0xf7);
        return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
    }

    juce::String writeMessage (int address, const std::vector<int>& data)
    {
        return dataMessage (0x09, address, data);
    }

    /** Puts the given bytes at the start of an action block. */
    void setBlock (SettingMap& image, int blockAddress, const std::vector<int>& bytes)
    {
        // An empty list writes nothing, so the block stays absent from the image. The case tables
        // below use this for unwritten blocks.
        for (size_t i = 0; i < bytes.size(); ++i)
            image[blockAddress + (int) i] = bytes[i];
    }

    struct Summary
    {
        std::array<SwitchSummary, 4> switches;
        juce::String expression;
    };

    Summary summarise (const SettingMap& image)
    {
        Summary s;
        summariseProgrammeImage (image, s.switches, s.expression);
        return s;
    }

    // The switches lie 161 addresses apart, and a hold block 80 after its press block: D's press
    // is 14 + 3 x 161 = 497 and its hold 577. One more step of 161 lands on the expression block.
    constexpr int pressA = 14, holdA = 94, pressB = 175, holdB = 255, pressD = 497, holdD = 577;
    constexpr int expressionBlock = 658;
}

//==============================================================================
TEST (ProgrammeSummary, TestMessagesAreLaidOutLikeTheProgrammesOwn)
{
    // Programme step 3, written out in full, checks the helper that builds the messages below.
    EXPECT_EQ (writeMessage (0, { 0x09 }), "f000320949000000020000000010000000096203f7");
    EXPECT_EQ (writeMessage (0, { 0x09 }), FootswitchMessages::programmeMessages()[3]);
}

TEST (ProgrammeSummary, BuiltInProgrammeSendsCcOnPressAndPcOnHold)
{
    std::array<SwitchSummary, 4> switches;
    juce::String expression;
    buildSummary (switches, expression);

    const char* const press[] = { "CC 24", "CC 25", "CC 26", "CC 27" };
    const char* const hold[]  = { "Hold: PC 40", "Hold: PC 41", "Hold: PC 42", "Hold: PC 43" };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE ("switch " + std::to_string (i));
        EXPECT_EQ (switches[i].pressText, press[i]);
        EXPECT_EQ (switches[i].holdText, hold[i]);
        EXPECT_EQ (switches[i].channel, 1);
    }

    EXPECT_EQ (expression, "EXP  CC 21");
}

TEST (ProgrammeSummary, MainComponentHoldsTheBuiltInSummaryFromTheStart)
{
    MainComponent component;
    const auto& switches = MainComponentTestAccess::switchSummaries (component);

    EXPECT_EQ (switches[0].pressText, "CC 24");
    EXPECT_EQ (switches[3].holdText, "Hold: PC 43");
    EXPECT_EQ (MainComponentTestAccess::expressionText (component), "EXP  CC 21");
}

TEST (ProgrammeSummary, ProgrammeImageHoldsEveryWrittenAddressWithItsFinalValue)
{
    const auto image = buildProgrammeImage();

    // Addresses 1 to 11, 657 and 738 to 817 are left out: the programme never writes them, so they
    // must be absent from the image.
    std::set<int> written { 0 };

    for (auto [first, last] : { std::pair { 12, 656 }, std::pair { 658, 737 }, std::pair { 818, 1841 } })
        for (int address = first; address <= last; ++address)
            written.insert (address);

    ASSERT_EQ (written.size(), 1750u);

    const auto& nonZero = ProgrammeCheckValues::nonZeroFinalValues;

    SettingMap expected;

    // Written zeros are listed too, because comparing the maps tells a written 0 from an absent
    // address.
    for (auto address : written)
        expected[address] = nonZero.count (address) != 0 ? nonZero.at (address) : 0;

    EXPECT_EQ (image, expected);
}

TEST (ProgrammeSummary, ImageTakesOnlyWriteMessagesAndLaterWritesWin)
{
    const juce::StringArray messages {
        writeMessage (expressionBlock, { 1, 0, 21 }),
        dataMessage (0x0d, pressA, { 1, 0, 1, 99 }),     // a read reply carries data too, but writes nothing
        writeMessage (expressionBlock + 2, { 30 })
    };

    // The first message sets 658 to 660 and the last replaces 660 alone. Had the read reply
    // counted, 14 to 17 would be in the image as well.
    const auto image = buildProgrammeImage (messages);

    EXPECT_EQ (image, (SettingMap { { 658, 1 }, { 659, 0 }, { 660, 30 } }));
}

TEST (ProgrammeSummary, SummaryFollowsAChangedProgramme)
{
    auto messages = FootswitchMessages::programmeMessages();
    // Added at the end, so these override the built-in values. The bytes are enabled, channel
    // counted from 0, type and number: 1, 4, 2, 99 reads as PC 99 on channel 5.
    messages.add (writeMessage (pressB, { 1, 4, 2, 99 }));
    messages.add (writeMessage (holdD, { 0 }));
    messages.add (writeMessage (expressionBlock + 2, { 11 }));

    const auto s = summarise (buildProgrammeImage (messages));

    EXPECT_EQ (s.switches[0].pressText, "CC 24");
    EXPECT_EQ (s.switches[1].pressText, "PC 99");
    EXPECT_EQ (s.switches[1].channel, 5);
    EXPECT_EQ (s.switches[1].holdText, "Hold: PC 41");
    EXPECT_EQ (s.switches[3].pressText, "CC 27");
    EXPECT_EQ (s.switches[3].holdText, "");
    EXPECT_EQ (s.expression, "EXP  CC 11");
}

//==============================================================================
TEST (ProgrammeSummary, DescribeActionReadsTheBlocksFirstFourBytes)
{
    struct Case
    {
        const char* what;
        std::vector<int> block;     // bytes from the block's start; none: the block is not written
        const char* text;
        int channelAfter;           // the caller's channel starts at 7
    };

    // A disabled block leaves the caller's channel alone, while an enabled one sets it even when
    // its type is neither 1 nor 2 and gives no text. Bytes not written count as 0, so { 1, 2, 2 }
    // reads as PC 0.
    const Case cases[] = {
        { "unwritten block",             {},                 "",       7 },
        { "disabled block",              { 0, 3, 1, 24 },    "",       7 },
        { "control change",              { 1, 0, 1, 24 },    "CC 24",  1 },
        { "program change on channel 10", { 1, 9, 2, 40 },   "PC 40",  10 },
        { "any non-zero enables",        { 0x7f, 2, 1, 5 },  "CC 5",   3 },
        { "other type keeps channel",    { 1, 4, 3, 24 },    "",       5 },
        { "type 0",                      { 1, 4, 0, 24 },    "",       5 },
        { "only the enabled byte",       { 1 },              "",       1 },
        { "no number byte",              { 1, 2, 2 },        "PC 0",   3 },
        { "highest channel and number",  { 1, 15, 1, 127 },  "CC 127", 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        SettingMap image;
        setBlock (image, 336, c.block);
        // Set neighbours, so that reading one address off shows.
        image[335] = 1;
        image[340] = 1;

        // No case has a channel byte that gives 7, so a 7 afterwards means the channel was left
        // untouched.
        int channel = 7;
        EXPECT_EQ (describeAction (image, 336, channel), c.text);
        EXPECT_EQ (channel, c.channelAfter);
    }
}

TEST (ProgrammeSummary, SwitchChannelComesFromThePressBlockOnly)
{
    SettingMap image;
    // The press byte 9 gives channel 10; the hold's 5 would give 6 and must not count.
    setBlock (image, pressA, { 1, 9, 1, 7 });
    setBlock (image, holdA, { 1, 5, 2, 8 });
    setBlock (image, holdB, { 1, 12, 2, 9 });   // B's press block is never written

    const auto s = summarise (image);

    EXPECT_EQ (s.switches[0].pressText, "CC 7");
    EXPECT_EQ (s.switches[0].holdText, "Hold: PC 8");
    EXPECT_EQ (s.switches[0].channel, 10);

    // Neither A's channel nor B's own hold channel carries over to B.
    EXPECT_EQ (s.switches[1].pressText, "");
    EXPECT_EQ (s.switches[1].holdText, "Hold: PC 9");
    EXPECT_EQ (s.switches[1].channel, 1);
}

TEST (ProgrammeSummary, PressAndHoldRulesOnHandMadeImages)
{
    struct Case
    {
        const char* what;
        std::vector<int> press, hold;
        const char* pressText;
        const char* holdText;
        int channel;
    };

    // The channel is 1 unless an enabled press block sets it: the 6 in the disabled press is
    // ignored, while the 4 in the press of another type still gives 5. A hold without a text gets
    // no "Hold: " either.
    const Case cases[] = {
        { "disabled press, hold on",         { 0, 6, 1, 1 }, { 1, 0, 2, 5 },  "",      "Hold: PC 5",  1 },
        { "unwritten press and hold",        {},             {},              "",      "",            1 },
        { "press of another type",           { 1, 4, 5, 9 }, {},              "",      "",            5 },
        { "channel byte 9",                  { 1, 9, 1, 3 }, {},              "CC 3",  "",            10 },
        { "disabled hold",                   { 1, 0, 1, 3 }, { 0, 0, 2, 5 },  "CC 3",  "",            1 },
        { "hold of another type",            { 1, 0, 1, 3 }, { 1, 0, 9, 5 },  "CC 3",  "",            1 },
        { "hold without number",             { 1, 0, 1, 3 }, { 1, 0, 1 },     "CC 3",  "Hold: CC 0",  1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        SettingMap image;
        setBlock (image, pressD, c.press);
        setBlock (image, holdD, c.hold);

        const auto s = summarise (image);

        EXPECT_EQ (s.switches[3].pressText, c.pressText);
        EXPECT_EQ (s.switches[3].holdText, c.holdText);
        EXPECT_EQ (s.switches[3].channel, c.channel);

        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (s.switches[i].pressText, "");
            EXPECT_EQ (s.switches[i].holdText, "");
            EXPECT_EQ (s.switches[i].channel, 1);
        }
    }
}

TEST (ProgrammeSummary, ExpressionTextNeedsAnEnabledBlock)
{
    struct Case
    {
        const char* what;
        std::vector<int> block;
        const char* text;
    };

    // The number is the third byte here, not the fourth as in the action blocks, and reads as 0
    // when it is not written.
    const Case cases[] = {
        { "enabled with number 21",  { 1, 0, 21 },  "EXP  CC 21" },
        { "enabled without number",  { 1 },         "EXP  CC 0" },
        { "disabled",                { 0, 0, 21 },  "" },
        { "unwritten",               {},            "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        SettingMap image;
        setBlock (image, expressionBlock, c.block);

        EXPECT_EQ (summarise (image).expression, c.text);
    }
}
