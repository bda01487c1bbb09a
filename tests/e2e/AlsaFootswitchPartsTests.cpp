// The ALSA footswitch's parts that do not need a sequencer: joining events into messages, the
// answer schedule, its files and its command line.

#include "AnswerSchedule.h"
#include "FootswitchFiles.h"
#include "FootswitchOptions.h"
#include "MessageJoiner.h"
#include "MidiStreamSplitter.h"
#include "ReferenceProgramme.h"
#include "SimulatedFootswitchCodec.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    namespace Codec = SimulatedFootswitchCodec;

    // A whole SysEx of ten bytes, F0 to F7. The joiner tests cut it after the fourth.
    const Bytes probe { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };
    const Bytes midiClock { 0xf8 };
    const Bytes noteOn { 0x90, 0x3c, 0x7f };

    // Takes the bytes from start up to but not including end. Nothing is checked, so end must not
    // exceed the size.
    Bytes slice (const Bytes& bytes, size_t start, size_t end)
    {
        return Bytes (bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) end);
    }

    Bytes readRequest (int address, int count)
    {
        return Codec::build (Codec::readCommand, Codec::requestKind, address, count, {});
    }

    // The faults on a command line end up in the core, not in the options, so both are kept for
    // the tests to look at. An empty error means the arguments were accepted.
    struct Parsed
    {
        std::string error;
        FootswitchOptions options;
        SimulatedFootswitchCore core;
    };

    // Each call has its own core, so no fault or count of earlier messages carries over from one
    // command line to the next.
    std::unique_ptr<Parsed> parse (std::vector<std::string> args)
    {
        auto parsed = std::make_unique<Parsed>();
        parsed->error = parsed->options.parse (args, parsed->core);
        return parsed;
    }
}

//==============================================================================
TEST (MessageJoiner, PassesAWholeSysExAndShortMessagesStraightOn)
{
    MessageJoiner joiner;
    EXPECT_EQ (joiner.add (probe), std::vector<Bytes> { probe });
    EXPECT_EQ (joiner.add (noteOn), std::vector<Bytes> { noteOn });
    // An event without bytes is allowed and yields no message.
    EXPECT_TRUE (joiner.add ({}).empty());
}

TEST (MessageJoiner, JoinsASysExThatCameInPiecesWithAClockBetween)
{
    const auto write = ReferenceProgramme::buildMessage (6);
    // The cuts below depend on this size: the pieces are 64, 64 and 38 bytes long.
    ASSERT_EQ (write.size(), 166u);

    MessageJoiner joiner;
    EXPECT_TRUE (joiner.add (slice (write, 0, 64)).empty());
    // A real-time byte may stand inside a SysEx. It is passed on at once, ahead of the message
    // around it, and must not end the bytes held so far.
    EXPECT_EQ (joiner.add (midiClock), std::vector<Bytes> { midiClock });
    EXPECT_TRUE (joiner.add (slice (write, 64, 128)).empty());
    EXPECT_EQ (joiner.add (slice (write, 128, 166)), std::vector<Bytes> { write });
}

TEST (MessageJoiner, DropsWhatNoSysExBeganAndWhatAnotherStatusCutOff)
{
    MessageJoiner joiner;
    // Bytes 4 to 9 end in F7 but hold no F0, so there is nothing to add them to.
    EXPECT_TRUE (joiner.add (slice (probe, 4, 10)).empty()) << "a continuation with no beginning";

    EXPECT_TRUE (joiner.add (slice (probe, 0, 4)).empty());
    // The note's status byte 0x90 discards the four bytes held, and the note itself still gets
    // through.
    EXPECT_EQ (joiner.add (noteOn), std::vector<Bytes> { noteOn });
    EXPECT_TRUE (joiner.add (slice (probe, 4, 10)).empty()) << "the note ended the SysEx";

    EXPECT_TRUE (joiner.add (slice (probe, 0, 4)).empty());
    // Had the four held bytes been kept, the result would be 14 bytes long instead of the probe's
    // ten.
    EXPECT_EQ (joiner.add (probe), std::vector<Bytes> { probe }) << "a new F0 starts afresh";
}

//==============================================================================
// A raw byte stream, however it is cut into reads, comes out as the pieces that the joiner
// makes the same messages of.
TEST (MidiStreamSplitter, EveryCutOfAStreamGivesTheSameMessages)
{
    const auto write = ReferenceProgramme::buildMessage (6);
    const Bytes controlChange { 0xb0, 0x07, 0x64 };
    const Bytes programChange { 0xc0, 0x05 };
    const Bytes songPosition { 0xf2, 0x10, 0x20 };

    // The stream comes to 207 bytes and mixes whole messages, running status, a clock inside a
    // SysEx and fragments that must vanish.
    Bytes stream;
    const auto append = [&stream] (const Bytes& bytes) { stream.insert (stream.end(), bytes.begin(), bytes.end()); };
    append (probe);
    append (noteOn);
    append ({ 0x3e, 0x40 });   // running status: a second note on
    append (slice (write, 0, 70));
    append (midiClock);        // real time, inside the SysEx
    append (slice (write, 70, write.size()));
    append (programChange);
    append ({ 0x06 });         // running status
    append ({ 0xf0, 0x01, 0x02 });
    append (controlChange);    // cuts that SysEx off
    append (songPosition);
    append ({ 0x12, 0x34 });   // data after a system message, which ends running status: dropped
    append ({ 0xf7 });         // an end with no SysEx begun
    append (probe);

    // Running status comes out with its status byte put back: 3e 40 becomes 90 3e 40, and 06
    // becomes c0 06. The clock stands before the SysEx it interrupted, because that one is
    // complete only at its F7. The cut-off f0 01 02, the stray 12 34 and the lone f7 leave no
    // trace.
    const std::vector<Bytes> expected { probe, noteOn, { 0x90, 0x3e, 0x40 }, midiClock, write, programChange,
                                        { 0xc0, 0x06 }, controlChange, songPosition, probe };

    // One byte at a time cuts inside each message longer than a byte; the last size hands over the
    // whole stream in a single read.
    for (const size_t chunkSize : { (size_t) 1, (size_t) 2, (size_t) 3, (size_t) 7, (size_t) 64, stream.size() })
    {
        // Both keep unfinished bytes between calls, so each chunk size needs a new pair, or the
        // end of one pass could leak into the next.
        MidiStreamSplitter splitter;
        MessageJoiner joiner;
        std::vector<Bytes> messages;

        for (size_t start = 0; start < stream.size(); start += chunkSize)
        {
            // The last read is usually shorter: at 64 bytes there are three full reads and one of
            // 15.
            const auto size = std::min (chunkSize, stream.size() - start);

            for (auto& piece : splitter.add (stream.data() + start, size))
                for (auto& message : joiner.add (piece))
                    messages.push_back (message);
        }

        EXPECT_EQ (messages, expected) << "read " << chunkSize << " bytes at a time";
    }
}

//==============================================================================
TEST (AnswerSchedule, SendsInOrderWhenDue)
{
    AnswerSchedule schedule;
    // -1 tells an empty schedule from one whose answer is due now, which gives 0.
    EXPECT_EQ (schedule.msUntilNext (0), -1);

    // The second is due before the first on purpose, to show that the order of adding wins over
    // the due times.
    schedule.add ({ 1 }, 10.0);
    schedule.add ({ 2 }, 5.0);
    schedule.add ({ 3 }, 20.0);

    // 10 - 2.5 leaves 7.5 ms, rounded up to 8. The front entry counts, although the one behind it
    // is due at 5.
    EXPECT_EQ (schedule.msUntilNext (2.5), 8);
    EXPECT_TRUE (schedule.takeDue (9.0).empty()) << "the second waits behind the first";
    // Once the first is due at 10, the second, overdue since 5, leaves in the same call.
    EXPECT_EQ (schedule.takeDue (10.0), (std::vector<Bytes> { { 1 }, { 2 } }));
    // The third was due at 20, so the wait would be -5; it is held at 0, since a negative value
    // would read as an empty schedule.
    EXPECT_EQ (schedule.msUntilNext (25.0), 0);
    EXPECT_EQ (schedule.takeDue (25.0), std::vector<Bytes> { { 3 } });
    EXPECT_EQ (schedule.msUntilNext (25.0), -1);
}

//==============================================================================
TEST (FootswitchFiles, HexTextBothWays)
{
    EXPECT_EQ (FootswitchFiles::toHex (probe), "f0003245000000407ff7");

    Bytes bytes;
    // Capital digits are read as well, though toHex writes small ones.
    ASSERT_TRUE (FootswitchFiles::fromHex ("F0003245000000407ff7", bytes));
    EXPECT_EQ (bytes, probe);

    // Three ways to fail: an odd number of digits, a space in text of even length, and a letter
    // beyond f.
    EXPECT_FALSE (FootswitchFiles::fromHex ("f00", bytes));
    EXPECT_FALSE (FootswitchFiles::fromHex ("f0 0", bytes));
    EXPECT_FALSE (FootswitchFiles::fromHex ("g0", bytes));
}

TEST (FootswitchFiles, MemoryTextIsSixteenBytesALineAndReadsBack)
{
    Bytes memory ((size_t) SimulatedFootswitchCore::memorySize, 0);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (7);

    for (auto& b : memory)
        b = (juce::uint8) random.nextInt (256);

    // Known values at the first and last address let the text be checked literally; 0x09 also
    // shows that the leading zero is kept.
    memory[0] = 0x09;
    memory[1857] = 0xab;

    const auto text = FootswitchFiles::formatMemory (memory);
    EXPECT_EQ (text.substr (0, 8), "0000: 09");
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 117) << "1858 bytes: 116 full lines and 2 bytes";
    // The last 13 characters are the newline before, "1856:", two fields of three characters each
    // and the final newline.
    EXPECT_EQ (text.substr (text.size() - 13), "\n1856: " + FootswitchFiles::toHex ({ memory[1856] }) + " ab\n");

    Bytes read;
    ASSERT_TRUE (FootswitchFiles::parseMemory (text, memory.size(), read));
    EXPECT_EQ (read, memory);
}

TEST (FootswitchFiles, MemoryTextOfTheWrongSizeOrOrderIsRefused)
{
    const Bytes memory ((size_t) SimulatedFootswitchCore::memorySize, 0x11);
    const auto text = FootswitchFiles::formatMemory (memory);

    Bytes read;
    // The unchanged text must be accepted first, so that the refusals below come from what is
    // altered and not from the text itself.
    ASSERT_TRUE (FootswitchFiles::parseMemory (text, memory.size(), read));
    EXPECT_EQ (read, memory);

    EXPECT_FALSE (FootswitchFiles::parseMemory (text, memory.size() + 1, read));
    // The text now starts at address 16 while no byte has been read yet, and that mismatch is
    // refused before the size is compared.
    EXPECT_FALSE (FootswitchFiles::parseMemory (text.substr (text.find ('\n') + 1), memory.size(), read))
        << "the first line missing";
    EXPECT_FALSE (FootswitchFiles::parseMemory ("0000: 1x\n", 1, read));
}

TEST (FootswitchRecord, EachLineIsInTheFileAtOnce)
{
    const auto file = juce::File::createTempFile ("record");

    {
        // The inner block closes the record before the file is deleted, while the check inside it
        // still reads from an open one.
        FootswitchRecord record (file.getFullPathName().toStdString());
        ASSERT_TRUE (record.isOpen());

        record.write (0.0, "plugged");
        record.write (812.5, "in", probe);

        EXPECT_EQ (file.loadFileAsString(), "0.0 plugged\n812.5 in f0003245000000407ff7\n")
            << "read while the record is still open";
    }

    file.deleteFile();
}

//==============================================================================
TEST (FootswitchOptions, NameAndFiles)
{
    const auto defaults = parse ({});
    EXPECT_EQ (defaults->error, "");
    EXPECT_EQ (defaults->options.name, "Brenvo FS-4");
    EXPECT_EQ (defaults->options.memoryFile, "");
    // 0 is the value when no pace is given; as an argument, 0 is refused, as the last test shows.
    EXPECT_EQ (defaults->options.bytesPerMs, 0.0);

    const auto given = parse ({ "--name", "Other Pedal", "--memory", "/tmp/m.txt", "--record", "/tmp/r.txt",
                                "--bytes-per-ms", "48" });
    EXPECT_EQ (given->error, "");
    EXPECT_EQ (given->options.bytesPerMs, 48.0);
    EXPECT_EQ (given->options.name, "Other Pedal");
    EXPECT_EQ (given->options.memoryFile, "/tmp/m.txt");
    EXPECT_EQ (given->options.recordFile, "/tmp/r.txt");

    // The folder and the controller are accepted only together; either one alone is an error.
    const auto usb = parse ({ "--usb-gadget", "/sys/kernel/config/usb_gadget/a", "--udc", "dummy_udc.1" });
    EXPECT_EQ (usb->error, "");
    EXPECT_EQ (usb->options.usbGadgetFolder, "/sys/kernel/config/usb_gadget/a");
    EXPECT_EQ (usb->options.usbController, "dummy_udc.1");
}

TEST (FootswitchOptions, EachFaultReachesTheCore)
{
    {
        const auto p = parse ({ "--silent-to-probe", "--answer-delay-ms", "150" });
        ASSERT_EQ (p->error, "");
        EXPECT_TRUE (p->core.receive (probe).answers.empty());

        // Silence to the probe leaves reads alone, and the delay travels with the answer as a
        // number, so the test need not wait.
        const auto read = p->core.receive (readRequest (0, 1009)).answers;
        ASSERT_EQ (read.size(), 1u);
        EXPECT_EQ (read[0].delayMs, 150.0);
    }
    {
        const auto p = parse ({ "--leave-read-unanswered", "1", "--leave-read-unanswered-at", "1009" });
        ASSERT_EQ (p->error, "");
        // The first read is answered and the same request again is not. The read at 1009 gets
        // nothing either; with 1009 + 849 = 1858, the two ranges cover the whole memory.
        EXPECT_EQ (p->core.receive (readRequest (0, 1009)).answers.size(), 1u);
        EXPECT_TRUE (p->core.receive (readRequest (0, 1009)).answers.empty());
        EXPECT_TRUE (p->core.receive (readRequest (1009, 849)).answers.empty());
    }
    {
        // Step 0 goes without its acknowledgement twice, and the third attempt gets it.
        const auto p = parse ({ "--withhold-ack", "0:2" });
        ASSERT_EQ (p->error, "");
        const auto step0 = ReferenceProgramme::buildMessage (0);
        EXPECT_TRUE (p->core.receive (step0).answers.empty());
        EXPECT_TRUE (p->core.receive (step0).answers.empty());
        EXPECT_EQ (p->core.receive (step0).answers.size(), 1u);
    }
    {
        // Without a count the acknowledgement of step 1 stays away on each of ten attempts, while
        // step 0 is answered as usual.
        const auto p = parse ({ "--withhold-ack", "1" });
        ASSERT_EQ (p->error, "");
        EXPECT_EQ (p->core.receive (ReferenceProgramme::buildMessage (0)).answers.size(), 1u);

        for (int attempt = 0; attempt < 10; ++attempt)
            EXPECT_TRUE (p->core.receive (ReferenceProgramme::buildMessage (1)).answers.empty());
    }
    {
        const auto p = parse ({ "--truncate-answers", "19:probe,read" });
        ASSERT_EQ (p->error, "");
        // at() throws when there is no answer, so a missing one fails the test instead of reading
        // past the end.
        EXPECT_EQ (p->core.receive (probe).answers.at (0).bytes.size(), 19u);
        EXPECT_EQ (p->core.receive (readRequest (0, 1009)).answers.at (0).bytes.size(), 19u);
        // Acknowledgements are not among the kinds listed, so this one keeps its 8 bytes.
        EXPECT_EQ (p->core.receive (ReferenceProgramme::buildMessage (0)).answers.at (0).bytes.size(), 8u);
    }
    {
        const auto p = parse ({ "--split-answers", "2:ack:903c7f", "--echo" });
        ASSERT_EQ (p->error, "");
        const auto answers = p->core.receive (ReferenceProgramme::buildMessage (0)).answers;
        ASSERT_EQ (answers.size(), 4u) << "the echo, then two pieces with the note between";
        // Index 0 is the echo, 1 the first piece, 2 the note given as 903c7f and 3 the second
        // piece.
        EXPECT_EQ (answers[2].bytes, noteOn);
    }
    {
        // The value is hexadecimal: 5=33 makes the byte at address 5 read back as 0x33. The read
        // before the write is there to check that.
        const auto p = parse ({ "--override-read-back", "5=33", "--unplug-on-write", "1" });
        ASSERT_EQ (p->error, "");

        Codec::DataMessage reply;
        ASSERT_TRUE (Codec::parse (p->core.receive (readRequest (0, 1009)).answers.at (0).bytes, reply));
        EXPECT_EQ (reply.data[5], 0x33);
        EXPECT_TRUE (p->core.receive (ReferenceProgramme::buildMessage (0)).unplug);
    }
}

TEST (FootswitchOptions, RefusesWhatItDoesNotKnow)
{
    // Some cases sit just past a limit: 1858 is one beyond the last address, 100 in hex does not
    // fit a byte, and f8f has an odd number of digits. The last one is refused for setting a pace
    // together with a gadget.
    for (const auto& args : std::vector<std::vector<std::string>> {
             { "--bogus" },
             { "--name" },
             { "--name", "" },
             { "--answer-delay-ms", "soon" },
             { "--answer-delay-ms", "-5" },
             { "--bytes-per-ms", "0" },
             { "--withhold-ack", "1:" },
             { "--truncate-answers", "1" },
             { "--truncate-answers", "20:replies" },
             { "--split-answers", "0" },
             { "--split-answers", "2:all:f8f" },
             { "--override-read-back", "5" },
             { "--override-read-back", "1858=01" },
             { "--override-read-back", "5=100" },
             { "--usb-gadget", "/g" },
             { "--udc", "dummy_udc.0" },
             { "--usb-gadget", "", "--udc", "dummy_udc.0" },
             { "--usb-gadget", "/g", "--udc", "dummy_udc.0", "--bytes-per-ms", "48" } })
    {
        // Some of the cases have a single argument, so the second is printed only if it exists.
        EXPECT_NE (parse (args)->error, "") << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}
