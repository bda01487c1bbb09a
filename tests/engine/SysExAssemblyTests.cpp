// How the station turns what the MIDI inputs deliver into whole SysEx messages: the pieces are
// fed straight into receiveMidi, as an input's driver thread would.

#include "SimulatedMidiDevices.h"
#include "StationTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    using Queued = StationTestAccess::Queued;

    // Wraps the bytes exactly as given. A piece may start with a data byte or lack its F7, as a
    // continuation does.
    juce::MidiMessage raw (const Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }
}

class SysExAssemblyTest : public ::testing::Test
{
protected:
    // Runs on the test's own thread, so the outcome can be checked as soon as it returns, with no
    // waiting.
    void receive (const juce::String& input, const Bytes& bytes)
    {
        station.receiveMidi (input, raw (bytes));
    }

    std::vector<Queued> queued()   { return StationTestAccess::queuedReplies (station); }

    // The unfinished bytes held for one input. An input without an entry gives an empty result, so
    // the tests need not tell the two apart.
    Bytes partial (const juce::String& input)
    {
        const auto partials = StationTestAccess::partialMessages (station);
        const auto it = partials.find (input);
        return it == partials.end() ? Bytes() : it->second;
    }

    SimulatedMidiDevices devices;
    Station station { devices };
};

TEST_F (SysExAssemblyTest, JoinsPiecesIntoOneMessage)
{
    receive ("in-1", { 0xf0, 0x00, 0x32, 0x45 });
    receive ("in-1", { 0x01, 0x02 });
    // Without F7 nothing is queued; the bytes gathered so far are held under the input's name.
    EXPECT_TRUE (queued().empty());
    EXPECT_EQ (partial ("in-1"), (Bytes { 0xf0, 0x00, 0x32, 0x45, 0x01, 0x02 }));

    receive ("in-1", { 0x03, 0xf7 });

    EXPECT_EQ (queued(), (std::vector<Queued> { { "in-1", { 0xf0, 0x00, 0x32, 0x45, 0x01, 0x02, 0x03, 0xf7 } } }));
    // Finishing a message also clears what was held, so the next one starts from nothing.
    EXPECT_TRUE (partial ("in-1").empty());

    receive ("in-1", { 0xf0, 0x7d, 0xf7 });
    EXPECT_EQ (queued().size(), 2u) << "a message in one piece is queued as it is";
}

TEST_F (SysExAssemblyTest, ANewStartDiscardsTheUnfinishedMessage)
{
    receive ("in-1", { 0xf0, 0x00, 0x32, 0x0d, 0x49, 0x01 });
    // The second F0 comes before any F7. The six bytes held until then are neither queued nor put
    // in front of the new message.
    receive ("in-1", { 0xf0, 0x00, 0x32, 0x01 });
    receive ("in-1", { 0x08, 0xf7 });

    EXPECT_EQ (queued(), (std::vector<Queued> { { "in-1", { 0xf0, 0x00, 0x32, 0x01, 0x08, 0xf7 } } }));
}

TEST_F (SysExAssemblyTest, KeepsInterleavedInputsApart)
{
    receive ("in-1", { 0xf0, 0x11 });
    receive ("in-2", { 0xf0, 0x22 });
    receive ("in-1", { 0x11 });
    receive ("in-2", { 0x22, 0xf7 });
    receive ("in-1", { 0x11, 0xf7 });

    // Messages are queued in the order they finish, not the order they start: in-1 began first,
    // but in-2 got its F7 first.
    EXPECT_EQ (queued(), (std::vector<Queued> { { "in-2", { 0xf0, 0x22, 0x22, 0xf7 } },
                                                { "in-1", { 0xf0, 0x11, 0x11, 0x11, 0xf7 } } }));
}

TEST_F (SysExAssemblyTest, IgnoresChannelAndSystemMessagesOutsideASysEx)
{
    // Besides complete channel messages and real-time bytes, the list has data bytes without a
    // status and an F7 with no start. None of them may open a message.
    const Bytes others[] = { { 0x90, 0x3c, 0x64 }, { 0xb0, 0x07, 0x7f }, { 0xc3, 0x05 }, { 0xf8 }, { 0xfe },
                             { 0x3c, 0x64 }, { 0xf7 } };

    for (const auto& message : others)
        receive ("in-1", message);

    EXPECT_TRUE (queued().empty());
    EXPECT_TRUE (partial ("in-1").empty());
}

//==============================================================================
/** Pieces from one input, and the messages they must make. */
struct GlueCase
{
    const char* name;
    std::vector<Bytes> pieces;
    // Left empty when every piece must be dropped.
    std::vector<Bytes> queued;

    // Makes GoogleTest show the case's name in a failure in place of a dump of its bytes.
    friend void PrintTo (const GlueCase& c, std::ostream* os)   { *os << c.name; }
};

// Combines the fixture's helpers with a parameter, so each GlueCase runs as a test of its own with
// a fresh station.
class SysExGlueTest : public SysExAssemblyTest,
                      public ::testing::WithParamInterface<GlueCase>
{
};

TEST_P (SysExGlueTest, OnlyDataBytesContinueASysEx)
{
    for (const auto& piece : GetParam().pieces)
        receive ("in-1", piece);

    std::vector<Queued> expected;

    // All pieces go in through in-1, so every expected message carries that name as its source.
    for (const auto& message : GetParam().queued)
        expected.push_back ({ "in-1", message });

    EXPECT_EQ (queued(), expected);
}

INSTANTIATE_TEST_SUITE_P (Pieces, SysExGlueTest, ::testing::Values (
    // Real-time bytes may come anywhere, even inside a piece, and belong to no message.
    GlueCase { "AClockBetweenPiecesIsLeftOut",    { { 0xf0, 0x01 }, { 0xf8 }, { 0x02, 0xf7 } },        { { 0xf0, 0x01, 0x02, 0xf7 } } },
    GlueCase { "RealTimeInsideAPieceIsLeftOut",   { { 0xf0, 0xfe, 0x01 }, { 0x02, 0xff, 0xf7 } },      { { 0xf0, 0x01, 0x02, 0xf7 } } },
    // Any other status byte ends the message unfinished, as on the MIDI cable.
    GlueCase { "ANoteBetweenPiecesDropsIt",       { { 0xf0, 0x01 }, { 0x90, 0x3c, 0x64 }, { 0x02, 0xf7 } }, {} },
    GlueCase { "AStatusInsideAContinuationDropsIt", { { 0xf0, 0x01 }, { 0x02, 0xb0, 0x07, 0xf7 } },    {} },
    GlueCase { "AStatusInsideAStartDropsIt",      { { 0xf0, 0x01, 0xc3, 0x02, 0xf7 } },                 {} },
    GlueCase { "AnEndBeforeMoreDataDropsIt",      { { 0xf0, 0x01 }, { 0x02, 0xf7, 0x03 } },             {} },
    // A lost piece leaves a continuation that belongs to nothing: the next start is whole.
    GlueCase { "AfterADropTheNextStartIsWhole",   { { 0xf0, 0x01 }, { 0x80, 0x3c, 0x00 }, { 0x02, 0xf7 },
                                                    { 0xf0, 0x03, 0xf7 } },                            { { 0xf0, 0x03, 0xf7 } } },
    GlueCase { "AnEndAloneFinishesIt",            { { 0xf0, 0x01 }, { 0xf7 } },                        { { 0xf0, 0x01, 0xf7 } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (SysExAssemblyTest, KeepsOnlyEachInputsNewestMessagesWhenTooManyWait)
{
    // The footswitch's answer comes first; then another input floods the station.
    const Bytes answer { 0xf0, 0x00, 0x32, 0x45, 0xf7 };
    receive ("footswitch", answer);

    // An int, so that it can be compared with the loop counter and used to work out the last
    // message's bytes.
    const auto cap = (int) Station::maxQueuedMessagesPerInput;

    // Each message carries its own number in two 7-bit bytes, low part first, so the survivors can
    // be told apart: number 130 becomes 2, 1.
    for (int i = 0; i < cap + 10; ++i)
        receive ("in-1", { 0xf0, (juce::uint8) (i & 0x7f), (juce::uint8) (i >> 7), 0xf7 });

    const auto all = queued();
    // The limit applies to each input separately: in-1 keeps its full share and the footswitch's
    // single answer stays beside it, still in front.
    ASSERT_EQ (all.size(), Station::maxQueuedMessagesPerInput + 1);
    EXPECT_EQ (all.front().sourceId, "footswitch");
    EXPECT_EQ (all.front().bytes, answer);
    // Ten messages more than the limit were sent, so numbers 0 to 9 are gone and number 10 is the
    // oldest left. The newest is cap + 9.
    EXPECT_EQ (all[1].bytes, (Bytes { 0xf0, 10, 0, 0xf7 }));
    EXPECT_EQ (all.back().bytes, (Bytes { 0xf0, (juce::uint8) ((cap + 9) & 0x7f), (juce::uint8) ((cap + 9) >> 7), 0xf7 }));
}

TEST_F (SysExAssemblyTest, IgnoresEmptyMessagesWithoutTakingTheLock)
{
    // C++ has no arrays of length zero, so one unused byte provides a valid pointer for a message
    // of size 0.
    const juce::uint8 nothing[1] = {};
    const juce::MidiMessage empty (nothing, 0);
    ASSERT_EQ (empty.getRawDataSize(), 0);

    // Another thread holds the queue; an empty message must not wait for it.
    double elapsed = 0;

    {
        StationTestAccess::ReplyLockHolder busyQueue (station);
        // The queue stays held during the call, so a receiveMidi that wanted the lock would be
        // kept waiting. The limit of 500 ms is generous for a call that returns at once.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        station.receiveMidi ("in-1", empty);
        elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    }

    EXPECT_LT (elapsed, 500.0);
    EXPECT_TRUE (StationTestAccess::partialMessages (station).empty());

    // Nor does one disturb a message being assembled.
    receive ("in-1", { 0xf0, 0x01 });
    station.receiveMidi ("in-1", empty);
    receive ("in-1", { 0x02, 0xf7 });
    EXPECT_EQ (queued(), (std::vector<Queued> { { "in-1", { 0xf0, 0x01, 0x02, 0xf7 } } }));
}

TEST_F (SysExAssemblyTest, AMessageLongerThanTheLimitIsDroppedUntilTheNextStart)
{
    // An unfinished message of exactly the limit is kept...
    Bytes start (Station::maxMessageSize, 0x55);
    // The F0 counts towards the limit, so this is one start byte and maxMessageSize - 1 data
    // bytes.
    start.front() = 0xf0;
    receive ("in-1", start);
    EXPECT_EQ (partial ("in-1").size(), Station::maxMessageSize);

    // ...one byte more and it is gone, and so is what follows it, F7 included.
    receive ("in-1", { 0x55 });
    EXPECT_TRUE (partial ("in-1").empty());
    // The F7 must not turn the tail of a dropped message into one of its own.
    receive ("in-1", { 0x55, 0x55, 0xf7 });
    EXPECT_TRUE (queued().empty());
    EXPECT_TRUE (partial ("in-1").empty());

    // The next message is assembled as usual.
    receive ("in-1", { 0xf0, 0x00, 0x32, 0x01 });
    receive ("in-1", { 0x08, 0xf7 });
    EXPECT_EQ (queued(), (std::vector<Queued> { { "in-1", { 0xf0, 0x00, 0x32, 0x01, 0x08, 0xf7 } } }));
}

TEST_F (SysExAssemblyTest, AWholeMessageOfTheLimitIsQueuedAndOneByteLongerIsNot)
{
    // Tests both sides of the limit with messages that arrive in one piece, F0 and F7 included in
    // the length.
    for (const auto length : { Station::maxMessageSize, Station::maxMessageSize + 1 })
    {
        Bytes message (length, 0x11);
        message.front() = 0xf0;
        message.back() = 0xf7;

        receive ("in-1", message);
        EXPECT_EQ (queued().size(), length == Station::maxMessageSize ? 1u : 0u) << length;
        // Cleared on each pass so that the message queued at the limit is not counted again for
        // the longer one.
        StationTestAccess::clearReplies (station);
    }
}
