#include "FootswitchMessages.h"
#include "DataMessage.h"

#include <initializer_list>
#include <iterator>
#include <map>

namespace
{
    /** A data byte of a step that is not 0, counted from the step's address. */
    struct DataByte
    {
        int offset;
        juce::uint8 value;
    };

    struct ProgrammeStep
    {
        juce::uint8 byte4;
        int address;
        int numDataBytes;
        std::initializer_list<DataByte> nonZeroBytes;
    };

    constexpr auto block  = DataMessageLayout::requestOrBlockWrite;
    constexpr auto single = DataMessageLayout::replyOrSingleWrite;

    /** The programme, one write per row, in sending order. A later step overrides what an earlier
        one wrote at the same addresses, and repeated steps are sent (and acknowledged) again.
        Being constant, the table is ready before any code can ask for the messages.
    */
    constexpr ProgrammeStep programme[] =
    {
        { single, 12,   1,   {} },
        { block,  658,  80,  { { 0, 0x01 } } },
        { block,  658,  80,  { { 0, 0x01 }, { 2, 0x15 }, { 3, 0x7f } } },
        { single, 0,    1,   { { 0, 0x09 } } },
        { single, 13,   1,   { { 0, 0x04 } } },
        { block,  14,   80,  { { 0, 0x01 } } },
        { block,  818,  128, {} },
        { block,  14,   80,  { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x18 }, { 4, 0x7f } } },
        { block,  818,  128, {} },
        { block,  94,   80,  { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x28 }, { 4, 0x28 } } },
        { block,  1330, 128, {} },
        { single, 174,  1,   { { 0, 0x04 } } },
        { block,  175,  80,  { { 0, 0x01 } } },
        { block,  946,  128, {} },
        { block,  175,  80,  { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x19 }, { 4, 0x7f } } },
        { block,  946,  128, {} },
        { block,  255,  80,  { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x29 }, { 4, 0x29 } } },
        { block,  1458, 128, {} },
        { single, 335,  1,   { { 0, 0x04 } } },
        { block,  336,  80,  { { 0, 0x01 } } },
        { block,  1074, 128, {} },
        { block,  336,  80,  { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x1a }, { 4, 0x7f } } },
        { block,  1074, 128, {} },
        { block,  416,  80,  { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x2a }, { 4, 0x2a } } },
        { block,  1586, 128, {} },
        { block,  497,  80,  { { 0, 0x01 } } },
        { block,  1202, 128, {} },
        { block,  497,  80,  { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x1b }, { 4, 0x7f } } },
        { block,  1202, 128, {} },
        { single, 496,  1,   { { 0, 0x04 } } },
        { block,  497,  80,  { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x1b }, { 4, 0x7f } } },
        { block,  1202, 128, {} },
        { block,  577,  80,  { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x2b }, { 4, 0x2b } } },
        { block,  1714, 128, {} },
    };

    static_assert (std::size (programme) == FootswitchMessages::numProgrammeSteps);

    Bytes dataOf (const ProgrammeStep& step)
    {
        Bytes data ((size_t) step.numDataBytes, 0);

        for (auto& byte : step.nonZeroBytes)
            data[(size_t) byte.offset] = byte.value;

        return data;
    }

    juce::StringArray buildProgrammeMessages()
    {
        juce::StringArray messages;

        for (auto& step : programme)
            messages.add (buildDataMessage (DataMessageLayout::writeCommand, step.byte4,
                                            step.address, step.numDataBytes, dataOf (step)));

        return messages;
    }

    /** A footswitch that holds the programme answers each read request with the programme's final
        value at every address of the range asked for, and 00 where the programme writes nothing.
    */
    juce::StringArray buildExpectedReplies()
    {
        std::map<int, juce::uint8> finalValues;

        for (auto& step : programme)
        {
            const auto data = dataOf (step);

            for (size_t k = 0; k < data.size(); ++k)
                finalValues[step.address + (int) k] = data[k];
        }

        juce::StringArray replies;

        for (auto* request : FootswitchMessages::readRequests)
        {
            const auto requestBytes = hexToBytes (request);
            const auto address = dataMessageAddress (requestBytes);
            const auto count = dataMessageCount (requestBytes);

            Bytes data ((size_t) count, 0);

            for (auto& [settingAddress, value] : finalValues)
                if (settingAddress >= address && settingAddress < address + count)
                    data[(size_t) (settingAddress - address)] = value;

            replies.add (buildDataMessage (DataMessageLayout::readCommand, DataMessageLayout::replyOrSingleWrite,
                                           address, count, data));
        }

        return replies;
    }
}

const juce::StringArray& FootswitchMessages::programmeMessages()
{
    // Built on first use; the initialisation of a local static is thread-safe.
    static const juce::StringArray messages = buildProgrammeMessages();
    return messages;
}

const juce::StringArray& FootswitchMessages::expectedReplies()
{
    static const juce::StringArray replies = buildExpectedReplies();
    return replies;
}
