// How the Linux back end turns the sequencer events of one input back into whole messages:
// SysEx joined from its pieces up to the station's limit, everything else passed on as it came.

#include "ProcessResources.h"

#include "engine/Station.h"
#include "engine/midi/alsa/AlsaSysExAssembler.h"

#include <gtest/gtest.h>

// Feeds hand-written lists of events through an AlsaSysExAssembler and compares the messages that
// come out, in order, with the expected ones. Helpers build SysEx messages of a given size and cut
// them into pieces. The table tests start each case with a new assembler, while the reset test
// keeps one across several calls, because the state left between events is what it checks. The
// last test watches the heap while a message without an end goes on arriving.
static_assert (AlsaSysExAssembler::maxMessageSize == Station::maxMessageSize,
               "the back end passes on every message the station would take, and nothing longer");

namespace
{
    /** One sequencer event: a SysEx event's data, or any other event's decoded bytes. */
    struct Event
    {
        bool sysEx;
        Bytes bytes;
    };

    Event sysExData (Bytes bytes)   { return { true, std::move (bytes) }; }
    Event messages (Bytes bytes)    { return { false, std::move (bytes) }; }

    // Both entry points append to one list, so the result also shows the order in which messages
    // were completed: a clock event between two pieces comes out ahead of the SysEx around it.
    // What the assembler holds unfinished survives the call, so a later call can go on with the
    // same message.
    std::vector<Bytes> feed (AlsaSysExAssembler& assembler, const std::vector<Event>& events)
    {
        AlsaSysExAssembler::Messages complete;

        for (const auto& event : events)
        {
            if (event.sysEx)
                assembler.addSysExData (event.bytes.data(), event.bytes.size(), complete);
            else
                assembler.addMessages (event.bytes.data(), event.bytes.size(), complete);
        }

        std::vector<Bytes> result;

        for (const auto& message : complete)
            result.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());

        return result;
    }

    /** A SysEx message of that many bytes, F0 to F7, with data bytes of a pattern of its own. */
    Bytes sysEx (size_t size)
    {
        Bytes message { 0xf0 };

        // Writes size - 2 data bytes, as F0 and F7 make up the rest: a size of 5 gives 12, 19 and
        // 26. The mask keeps them below 0x80, so none is taken for a status byte.
        for (size_t i = 1; i + 1 < size; ++i)
            message.push_back ((juce::uint8) ((i * 7 + size) & 0x7f));

        message.push_back (0xf7);
        return message;
    }

    /** The message cut into events of at most pieceSize bytes, as the kernel's MIDI ports send it. */
    std::vector<Event> inPieces (const Bytes& message, size_t pieceSize)
    {
        std::vector<Event> events;

        // The end is clipped to the message, so 1173 bytes cut by 256 give four full pieces and a
        // last one of 149 bytes.
        for (size_t start = 0; start < message.size(); start += pieceSize)
            events.push_back (sysExData ({ message.begin() + (long) start,
                                           message.begin() + (long) std::min (message.size(), start + pieceSize) }));

        return events;
    }

    // Keeps the order of the parts, so that a case can go on with more events after a message cut
    // into pieces.
    std::vector<Event> joined (std::vector<std::vector<Event>> parts)
    {
        std::vector<Event> all;

        for (auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());

        return all;
    }

    // One row of a table test. The text is printed when the row fails, and the expected messages
    // must match in number, order and content.
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        std::vector<Bytes> expected;
    };

    const Bytes reply = sysEx (1173);
}

TEST (AlsaSysExAssembler, JoinsPiecesAndPassesOtherMessagesOn)
{
    const Case cases[] = {
        { "a whole message in one event",
          { sysExData ({ 0xf0, 0x00, 0x32, 0x45, 0xf7 }) },
          { { 0xf0, 0x00, 0x32, 0x45, 0xf7 } } },

        { "pieces joined from F0 to F7",
          { sysExData ({ 0xf0, 0x00, 0x32 }), sysExData ({ 0x45, 0x01 }), sysExData ({ 0x02, 0xf7 }) },
          { { 0xf0, 0x00, 0x32, 0x45, 0x01, 0x02, 0xf7 } } },

        { "the largest reply in the kernel's 256-byte pieces",
          inPieces (reply, 256),
          { reply } },

        { "two messages in one event",
          { sysExData ({ 0xf0, 0x01, 0xf7, 0xf0, 0x02, 0xf7 }) },
          { { 0xf0, 0x01, 0xf7 }, { 0xf0, 0x02, 0xf7 } } },

        { "a clock event between the pieces passes at once and leaves the SysEx whole",
          { sysExData ({ 0xf0, 0x01 }), messages ({ 0xf8 }), sysExData ({ 0x02, 0xf7 }) },
          { { 0xf8 }, { 0xf0, 0x01, 0x02, 0xf7 } } },

        { "a real-time byte inside the data passes on by itself",
          { sysExData ({ 0xf0, 0x01, 0xfe, 0x02, 0xf7 }) },
          { { 0xfe }, { 0xf0, 0x01, 0x02, 0xf7 } } },

        { "a controller event ends the unfinished SysEx, which is dropped",
          { sysExData ({ 0xf0, 0x01 }), messages ({ 0xb0, 0x07, 0x64 }), sysExData ({ 0x02, 0xf7 }) },
          { { 0xb0, 0x07, 0x64 } } },

        { "a status byte inside the data ends it too",
          { sysExData ({ 0xf0, 0x01, 0x90, 0x3c, 0x64, 0xf7 }) },
          {} },

        { "a new F0 drops the unfinished message",
          { sysExData ({ 0xf0, 0x0d, 0x49, 0x01 }), sysExData ({ 0xf0, 0x01, 0x08 }), sysExData ({ 0x00, 0xf7 }) },
          { { 0xf0, 0x01, 0x08, 0x00, 0xf7 } } },

        { "continuation bytes and an F7 with no SysEx begun are ignored",
          { sysExData ({ 0x01, 0x02 }), sysExData ({ 0xf7 }), sysExData ({ 0x03, 0xf7 }) },
          {} },

        { "channel and system messages, each whole",
          { messages ({ 0x90, 0x3c, 0x64 }), messages ({ 0xc3, 0x05 }), messages ({ 0xf8 }), messages ({ 0xf2, 0x10, 0x20 }) },
          { { 0x90, 0x3c, 0x64 }, { 0xc3, 0x05 }, { 0xf8 }, { 0xf2, 0x10, 0x20 } } },

        { "an event that decodes to four controllers (NRPN) gives four messages",
          { messages ({ 0xb0, 0x63, 0x01, 0xb0, 0x62, 0x02, 0xb0, 0x06, 0x03, 0xb0, 0x26, 0x04 }) },
          { { 0xb0, 0x63, 0x01 }, { 0xb0, 0x62, 0x02 }, { 0xb0, 0x06, 0x03 }, { 0xb0, 0x26, 0x04 } } },

        { "a message cut short, or data without a status byte, is not passed on",
          { messages ({ 0x90, 0x3c }), messages ({ 0x3c, 0x64 }) },
          {} },
    };

    for (const auto& c : cases)
    {
        // A new assembler for each row, so that nothing a row leaves unfinished can change the
        // result of the next.
        AlsaSysExAssembler assembler;
        EXPECT_EQ (feed (assembler, c.events), c.expected) << c.what;
    }
}

TEST (AlsaSysExAssembler, DropsAMessageLongerThanTheLimitAndWaitsForTheNextStart)
{
    const auto limit = AlsaSysExAssembler::maxMessageSize;
    const auto longest = sysEx (limit);
    const auto tooLong = sysEx (limit + 1);
    const Bytes next { 0xf0, 0x00, 0x32, 0x45, 0xf7 };

    // The last row sends the long message without its F7, which makes it exactly as long as the
    // limit. The 0x01 of the event after it is the byte that goes over, so its 0x02 and F7 must be
    // ignored too.
    const Case cases[] = {
        { "a message of exactly the limit, in pieces",
          inPieces (longest, 256),
          { longest } },

        { "one byte more, in pieces",
          joined ({ inPieces (tooLong, 256), { sysExData (next) } }),
          { next } },

        { "one byte more, in one event",
          { sysExData (tooLong), sysExData (next) },
          { next } },

        { "what follows the dropped part is ignored up to the next F0",
          joined ({ inPieces (Bytes (tooLong.begin(), tooLong.end() - 1), 256),
                    { sysExData ({ 0x01, 0x02, 0xf7 }), sysExData (next) } }),
          { next } },
    };

    for (const auto& c : cases)
    {
        AlsaSysExAssembler assembler;
        EXPECT_EQ (feed (assembler, c.events), c.expected) << c.what;
    }
}

TEST (AlsaSysExAssembler, ResetForgetsTheUnfinishedMessage)
{
    AlsaSysExAssembler assembler;
    EXPECT_TRUE (feed (assembler, { sysExData ({ 0xf0, 0x01, 0x02 }) }).empty());

    assembler.reset();

    // Had the reset kept the start, these bytes would complete F0 01 02 03 F7. The line after it
    // checks that a new message is still taken.
    EXPECT_TRUE (feed (assembler, { sysExData ({ 0x03, 0xf7 }) }).empty());
    EXPECT_EQ (feed (assembler, { sysExData ({ 0xf0, 0x04, 0xf7 }) }), (std::vector<Bytes> { { 0xf0, 0x04, 0xf7 } }));
}

TEST (AlsaSysExAssembler, MemoryStaysFlatUnderAnEndlessMessage)
{
    AlsaSysExAssembler assembler;
    AlsaSysExAssembler::Messages complete;
    const Bytes start { 0xf0, 0x7d };
    // 0x55 is below 0x80, so these pieces are plain data and never end the message begun with F0.
    const Bytes piece (256, 0x55);

    assembler.addSysExData (start.data(), start.size(), complete);
    const auto heapBefore = (long long) ProcessResources::heapBytesInUse();
    long long largestGrowth = 0;

    // 16 MiB, 256 times the limit.
    for (int i = 0; i < 64 * 1024; ++i)
    {
        assembler.addSysExData (piece.data(), piece.size(), complete);
        // The largest growth is kept at every step, because a buffer that swelled and was then let
        // go would not show in a single reading at the end.
        largestGrowth = std::max (largestGrowth, (long long) ProcessResources::heapBytesInUse() - heapBefore);
    }

    EXPECT_TRUE (complete.empty());
    // Twice the limit leaves room for a buffer whose capacity runs ahead of its size, and is still
    // far below the 16 MiB sent.
    EXPECT_LE (largestGrowth, (long long) AlsaSysExAssembler::maxMessageSize * 2)
        << "an unfinished message is dropped once it passes the limit";
}
