/*
 * Replays the programme's write messages into a map from setting address to value, then reads
 * fixed blocks of that map to make the short texts for the screen. buildSummary runs both stages
 * on the built-in programme, while summariseProgrammeImage runs the second on whatever image it is
 * given. An address that was never written reads as 0, so a block the programme leaves out counts
 * as switched off.
 */
#include "ProgrammeSummary.h"

#include "FootswitchMessages.h"

namespace
{
    // Where the footswitch keeps each switch's actions: the hold block follows the press block.
    constexpr std::array<int, 4> pressBlocks { 14, 175, 336, 497 };
    // Counted from the press block's start: the first switch's hold block is at 14 + 80 = 94.
    constexpr int holdBlockOffset = 80;

    constexpr int expressionBlock = 658;
    constexpr int expressionNumberOffset = 2;

    // Within an action block.
    constexpr int enabledOffset = 0;
    constexpr int channelOffset = 1;
    constexpr int typeOffset = 2;
    constexpr int numberOffset = 3;

    constexpr int controlChangeType = 1;
    constexpr int programChangeType = 2;

    /** An address that the image does not hold counts as 0. */
    int valueAt (const SettingMap& image, int address)
    {
        const auto found = image.find (address);
        return found != image.end() ? found->second : 0;
    }
}

//==============================================================================
SettingMap buildProgrammeImage()
{
    return buildProgrammeImage (FootswitchMessages::programmeMessages());
}

SettingMap buildProgrammeImage (const juce::StringArray& messages)
{
    SettingMap image;

    for (const auto& text : messages)
    {
        const auto bytes = hexToBytes (text);

        // Only write messages put settings into the image.
        if (bytes.size() < (size_t) DataMessageLayout::minimumLength
             || bytes[(size_t) DataMessageLayout::commandIndex] != DataMessageLayout::writeCommand)
            continue;

        // Assigning through the index, unlike insert, replaces a value that an earlier message
        // left at the same address.
        for (const auto& [address, value] : decodeSettingData (bytes))
            image[address] = value;
    }

    return image;
}

// With 1, 2, 1, 7 stored from blockAddress on, this gives "CC 7" and sets channel to 3.
juce::String describeAction (const SettingMap& image, int blockAddress, int& channel)
{
    // Returns before channel is touched, so a block that is off leaves the caller's value in
    // place.
    if (valueAt (image, blockAddress + enabledOffset) == 0)
        return {};

    // Channels are stored from 0 and shown from 1.
    channel = valueAt (image, blockAddress + channelOffset) + 1;

    const auto type = valueAt (image, blockAddress + typeOffset);
    const auto number = juce::String (valueAt (image, blockAddress + numberOffset));

    if (type == controlChangeType)
        return "CC " + number;

    if (type == programChangeType)
        return "PC " + number;

    // The block is on but of another type: the text is empty, yet channel has already been set.
    return {};
}

void buildSummary (std::array<SwitchSummary, 4>& switchSummaries, juce::String& expressionText)
{
    summariseProgrammeImage (buildProgrammeImage(), switchSummaries, expressionText);
}

void summariseProgrammeImage (const SettingMap& image,
                              std::array<SwitchSummary, 4>& switchSummaries,
                              juce::String& expressionText)
{
    for (size_t i = 0; i < switchSummaries.size(); ++i)
    {
        auto& summary = switchSummaries[i];
        const auto pressBlock = pressBlocks[i];

        // The screen shows one channel per switch: the press action's. The hold block may
        // name another channel, which is deliberately dropped.
        int channel = 1;
        summary.pressText = describeAction (image, pressBlock, channel);
        // Must be copied before the hold block is described, because that call may overwrite the
        // same variable.
        summary.channel = channel;

        summary.holdText = describeAction (image, pressBlock + holdBlockOffset, channel);

        if (summary.holdText.isNotEmpty())
            summary.holdText = "Hold: " + summary.holdText;
    }

    // No type is looked up here: a block that is on is shown as CC, with its number taken from
    // address 658 + 2 = 660.
    if (valueAt (image, expressionBlock) != 0)
        expressionText = "EXP  CC " + juce::String (valueAt (image, expressionBlock + expressionNumberOffset));
    else
        expressionText = {};
}
