// The simulated footswitch is the yardstick of every station test, so it is checked here on its
// own: its codec against the published check values, and each of its behaviours and faults.

#include "ProgrammeCheckValues.h"
#include "ReferenceProgramme.h"
#include "SimulatedFootswitch.h"
#include "SimulatedFootswitchCodec.h"
#include "StationTestAccess.h"
#include "WaitUntil.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    namespace Codec = SimulatedFootswitchCodec;

    // Goes through a MemoryBlock that dies on return, so the bytes are copied out. The braces pick
    // the vector's iterator-range constructor, because two pointers cannot serve as a list of byte
    // values.
    Bytes fromHex (const char* text)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (text);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    juce::MidiMessage toMessage (const Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    /** Keeps every message an input delivers, as it comes. */
    class PieceRecorder final : public MidiDevices::Receiver
    {
    public:
        void receiveMidi (const juce::String&, const juce::MidiMessage& message) override
        {
            const auto* data = message.getRawData();
            // Deliveries may come on another thread than the one that reads the pieces, so both
            // sides take the lock. getPieces returns a copy, which stays valid while more pieces
            // are added.
            const juce::ScopedLock sl (lock);
            pieces.emplace_back (data, data + message.getRawDataSize());
        }

        std::vector<Bytes> getPieces() const
        {
            const juce::ScopedLock sl (lock);
            return pieces;
        }

    private:
        juce::CriticalSection lock;
        std::vector<Bytes> pieces;
    };

    const Bytes probe { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };
    // The two requests meet without a gap: the first covers addresses 0 to 1008, the second 1009
    // to 1857.
    const char* const readRequest0 = "f000320d410000000200000000107e00000700f7";
    const char* const readRequest1 = "f000320d410000000271070000106a00003301f7";
}

//==============================================================================
TEST (SimulatedFootswitchCodec, ReadsAndBuildsBothReadRequests)
{
    struct Case { const char* text; int address; int count; };

    // The address travels in 7-bit groups, lowest first: 71 07 in the second request is 0x71 + 7 *
    // 128 = 1009. The count is sent multiplied by 16: 10 6a is 16 + 106 * 128 = 13584 = 849 * 16.
    for (const auto& c : { Case { readRequest0, 0, 1009 }, Case { readRequest1, 1009, 849 } })
    {
        Codec::DataMessage request;
        ASSERT_TRUE (Codec::parse (fromHex (c.text), request)) << c.text;
        EXPECT_EQ (request.command, 0x0d);
        EXPECT_EQ (request.kind, 0x41);
        EXPECT_EQ (request.address, c.address);
        EXPECT_EQ (request.count, c.count);
        // A request still carries a payload, the packed check byte, but parse keeps that byte out
        // of data.
        EXPECT_TRUE (request.data.empty());

        EXPECT_EQ (Codec::build (0x0d, 0x41, c.address, c.count, {}), fromHex (c.text));
    }
}

TEST (SimulatedFootswitchCodec, MatchesTheWorkedExamples)
{
    // In this example and the next write, the low and high bytes of address and count, the data
    // and the check byte add up to 0xfb modulo 256: 0x03 + 0xf1 + 0x07 here, 0x01 + 0x09 + 0xf1
    // below.
    EXPECT_EQ (Codec::checkByte (0, 1009, {}), 0x07);
    EXPECT_EQ (Codec::pack ({ 0x07 }), (Bytes { 0x07, 0x00 }));

    EXPECT_EQ (Codec::checkByte (0, 1, { 0x09 }), 0xf1);
    // Packing cuts the bytes into 7-bit groups, lowest bits first. 0x09 fits the first group and
    // leaves a 0 bit; the low six bits of 0xf1 go above it, giving 0x62; its top two bits make the
    // last group, 0x03.
    EXPECT_EQ (Codec::pack ({ 0x09, 0xf1 }), (Bytes { 0x09, 0x62, 0x03 }));
    EXPECT_EQ (Codec::build (0x09, 0x49, 0, 1, { 0x09 }), fromHex ("f000320949000000020000000010000000096203f7"));
}

TEST (SimulatedFootswitchCodec, UnpackReversesPack)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (1858);

    // Seven bytes fill exactly eight groups, so 6, 7 and 8 lie around the point where no bits are
    // left over. 1010 is the longest read, 1009 bytes, with its check byte.
    const size_t sizes[] = { 1, 6, 7, 8, 80, 129, 1010 };

    for (auto size : sizes)
    {
        Bytes bytes (size);

        for (auto& b : bytes)
            b = (juce::uint8) random.nextInt (256);

        const auto packed = Codec::pack (bytes);
        // Eight bits per byte over seven per group, rounded up: 1 byte needs 2 groups, 7 need 8,
        // and 8 need 10.
        EXPECT_EQ (packed.size(), (8 * size + 6) / 7);
        EXPECT_TRUE (std::all_of (packed.begin(), packed.end(), [] (auto b) { return b < 0x80; }));
        EXPECT_EQ (Codec::unpack (packed, size), bytes);
    }
}

TEST (SimulatedFootswitchCodec, RejectsMalformedMessages)
{
    const auto good = ReferenceProgramme::buildMessage (2);
    Codec::DataMessage parsed;
    // The untouched message must parse first; otherwise the rejections below would prove nothing
    // about the faults put into it.
    ASSERT_TRUE (Codec::parse (good, parsed));

    struct Case { const char* what; std::function<void (Bytes&)> spoil; };

    // Every entry breaks one thing in a valid write. The payload ends just before F7, so the
    // length cases remove or insert a byte there and leave F7 last. Byte 13 is the lowest group of
    // the count times 16, so its low four bits must be zero.
    const Case cases[] =
    {
        { "check byte",          [] (Bytes& m) { m[m.size() - 3] ^= 0x01; } },
        { "a data byte",         [] (Bytes& m) { m[20] ^= 0x10; } },
        { "payload too short",   [] (Bytes& m) { m.erase (m.end() - 2); } },
        { "payload too long",    [] (Bytes& m) { m.insert (m.end() - 1, 0x00); } },
        { "8-bit payload byte",  [] (Bytes& m) { m[30] |= 0x80; } },
        { "8-bit address group", [] (Bytes& m) { m[9] |= 0x80; } },
        { "count not x 16",      [] (Bytes& m) { m[13] |= 0x01; } },
        { "byte 5",              [] (Bytes& m) { m[5] = 0x04; } },
        { "byte 8",              [] (Bytes& m) { m[8] = 0x03; } },
        { "manufacturer",        [] (Bytes& m) { m[2] = 0x33; } },
        { "no F7",               [] (Bytes& m) { m.back() = 0x00; } },
    };

    for (const auto& c : cases)
    {
        // Each fault goes into a fresh copy, so a rejection can only come from that one fault.
        auto spoilt = good;
        c.spoil (spoilt);
        EXPECT_FALSE (Codec::parse (spoilt, parsed)) << c.what;
    }
}

//==============================================================================
TEST (ReferenceProgramme, EveryStepMatchesItsCheckValues)
{
    const auto& steps = ReferenceProgramme::getSteps();
    ASSERT_EQ ((int) steps.size(), ReferenceProgramme::numSteps);

    for (int s = 0; s < ReferenceProgramme::numSteps; ++s)
    {
        const auto& row = steps[(size_t) s];
        const auto message = ReferenceProgramme::buildMessage (s);

        // The length is asserted before the bytes near the end are compared, and a mismatch stops
        // the test here.
        ASSERT_EQ (message.size(), row.length) << "step " << s;
        EXPECT_EQ (message[message.size() - 3], row.lastPayloadBytes[0]) << "step " << s;
        EXPECT_EQ (message[message.size() - 2], row.lastPayloadBytes[1]) << "step " << s;
        EXPECT_EQ (message.back(), 0xf7);

        Codec::DataMessage parsed;
        ASSERT_TRUE (Codec::parse (message, parsed)) << "step " << s;
        EXPECT_EQ (parsed.command, 0x09);
        EXPECT_EQ (parsed.address, row.address);
        // The payload also holds the check byte, but the parsed data does not, so its size must
        // equal the number of bytes the step writes.
        EXPECT_EQ ((int) parsed.data.size(), row.numBytes);
    }

    // Repeated steps are the very same message.
    for (auto [a, b] : { std::pair (6, 8), std::pair (13, 15), std::pair (20, 22), std::pair (26, 28),
                         std::pair (26, 31), std::pair (27, 30) })
        EXPECT_EQ (ReferenceProgramme::buildMessage (a), ReferenceProgramme::buildMessage (b)) << a << " / " << b;
}

TEST (ReferenceProgramme, FinalMemoryHoldsThePublishedFinalValues)
{
    const auto& nonZero = ProgrammeCheckValues::nonZeroFinalValues;

    const auto memory = ReferenceProgramme::finalMemory();
    ASSERT_EQ ((int) memory.size(), SimulatedFootswitch::memorySize);

    for (int address = 0; address < SimulatedFootswitch::memorySize; ++address)
    {
        // The table lists the non-zero addresses only. An address missing from it must hold 0, so
        // a stray write anywhere in the memory fails too.
        const auto it = nonZero.find (address);
        EXPECT_EQ (memory[(size_t) address], it == nonZero.end() ? 0 : it->second) << "address " << address;
    }
}

TEST (ReferenceProgramme, ASetUpFootswitchRepliesWithThePublishedReplies)
{
    const auto memory = ReferenceProgramme::finalMemory();

    struct Case { int address, count; size_t length; juce::uint8 byte5; Bytes ending; };

    // The lengths follow from the packing: 1009 data bytes and a check byte make 1155 groups, and
    // 17 bytes before them and F7 after give 1173. For 849 bytes it is 17 + 972 + 1 = 990. Byte 5
    // matches the count divided by 16 and rounded down: 63 is 0x3f, 53 is 0x35.
    for (const auto& c : { Case { 0, 1009, 1173, 0x3f, { 0x2e, 0x02, 0xf7 } },
                           Case { 1009, 849, 990, 0x35, { 0x4c, 0x05, 0xf7 } } })
    {
        const Bytes data (memory.begin() + c.address, memory.begin() + c.address + c.count);
        const auto reply = Codec::build (0x0d, 0x49, c.address, c.count, data);

        ASSERT_EQ (reply.size(), c.length);
        EXPECT_EQ (reply[5], c.byte5);
        // The last two payload bytes hold bits of the check byte, so this comparison depends on
        // all the data before them.
        EXPECT_EQ (Bytes (reply.end() - 3, reply.end()), c.ending);
    }
}

//==============================================================================
/** A footswitch whose ports are opened directly, with a station only as the receiver of its
    answers.
*/
class SimulatedFootswitchTest : public ::testing::Test
{
protected:
    // Both inputs feed the same station, so an answer is caught whichever input it comes from, and
    // its sourceId tells which one that was. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        for (int i = 0; i < 2; ++i)
        {
            inputs.push_back (devices.openInput (footswitch.getInputId (i), station));
            ASSERT_NE (inputs.back(), nullptr);
            inputs.back()->start();
        }

        output = devices.openOutput (footswitch.getOutputId());
        ASSERT_NE (output, nullptr);
    }

    void TearDown() override
    {
        // An input must be stopped before it is closed, since the simulated devices report a test
        // failure when a started one is closed.
        for (auto& input : inputs)
            input->stop();

        inputs.clear();
        output.reset();
    }

    void send (const Bytes& message)   { output->sendMessageNow (toMessage (message)); }

    /** Waits until n answers have arrived, then a little longer to catch any extra one. */
    std::vector<StationTestAccess::Queued> answers (size_t n)
    {
        // The result of the wait is not checked: after a second the caller gets whatever has
        // arrived, and its own size assertion reports the shortfall. Reading does not empty the
        // queue, so n counts every answer since the test began or since clearReplies.
        waitUntil ([&] { return StationTestAccess::queuedReplies (station).size() >= n; }, 1000);
        juce::Thread::sleep (30);
        return StationTestAccess::queuedReplies (station);
    }

    /** For when fewer answers are expected than messages sent: whatever came in 150 ms. */
    std::vector<StationTestAccess::Queued> answersAfterAWhile()
    {
        juce::Thread::sleep (150);
        return StationTestAccess::queuedReplies (station);
    }

    // Checks that the bytes are a read reply, command 0x0d and kind 0x49, and returns the parsed
    // fields. The checks are not fatal, so the caller carries on after a failure.
    Codec::DataMessage parseReply (const Bytes& reply)
    {
        Codec::DataMessage parsed;
        EXPECT_TRUE (Codec::parse (reply, parsed));
        EXPECT_EQ (parsed.command, 0x0d);
        EXPECT_EQ (parsed.kind, 0x49);
        return parsed;
    }

    // The order of these members matters. The footswitch and the station are built from devices,
    // and the inputs deliver to the station; as members are destroyed in reverse, the ports go
    // first and devices last.
    SimulatedMidiDevices devices;
    SimulatedFootswitch footswitch { devices, "Brenvo FS-4", 2 };
    Station station { devices };
    std::vector<std::unique_ptr<MidiDevices::Input>> inputs;
    std::unique_ptr<MidiDevices::Output> output;
};

TEST_F (SimulatedFootswitchTest, AnswersTheProbeOnItsFirstInput)
{
    send (probe);

    const auto received = answers (1);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].sourceId, footswitch.getInputId (0));
    EXPECT_GE (received[0].bytes.size(), 20u);
    EXPECT_EQ (Bytes (received[0].bytes.begin(), received[0].bytes.begin() + 4), (Bytes { 0xf0, 0x00, 0x32, 0x45 }));
    EXPECT_EQ (received[0].bytes.back(), 0xf7);
    // The probe is recorded byte for byte as it was sent.
    EXPECT_EQ (footswitch.getReceivedMessages(), std::vector<Bytes> { probe });
}

TEST_F (SimulatedFootswitchTest, AnswersAReadRequestFromItsMemory)
{
    // Marks the first three addresses and the very last one of the second block, 1009 + 849 - 1 =
    // 1857, so a reply shifted or cut by a single byte shows.
    footswitch.setMemory (1009, { 0x11, 0x22, 0x33 });
    footswitch.setMemory (1857, { 0x44 });
    send (fromHex (readRequest1));

    const auto received = answers (1);
    ASSERT_EQ (received.size(), 1u);
    ASSERT_EQ (received[0].bytes.size(), 990u);

    const auto reply = parseReply (received[0].bytes);
    EXPECT_EQ (reply.address, 1009);
    EXPECT_EQ (reply.count, 849);

    // Positions in the reply count from the requested address: 1857 - 1009 = 848. Everything not
    // set beforehand reads as 0.
    Bytes expected (849, 0);
    expected[0] = 0x11;
    expected[1] = 0x22;
    expected[2] = 0x33;
    expected[848] = 0x44;
    EXPECT_EQ (reply.data, expected);
}

TEST_F (SimulatedFootswitchTest, StoresAndAcknowledgesAWrite)
{
    const auto write = ReferenceProgramme::buildMessage (2);
    send (write);

    const auto received = answers (1);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_GE (received[0].bytes.size(), 8u);
    // An acknowledgement is recognised by its first five bytes only; the rest is left open here.
    EXPECT_EQ (Bytes (received[0].bytes.begin(), received[0].bytes.begin() + 5), (Bytes { 0xf0, 0x00, 0x32, 0x01, 0x08 }));

    const auto memory = footswitch.getMemory();
    EXPECT_EQ (memory[658], 0x01);
    EXPECT_EQ (memory[660], 0x15);
    EXPECT_EQ (memory[661], 0x7f);
    // The raw message is kept as a received write, and a write that was stored must not show up
    // among the rejected ones.
    EXPECT_EQ (footswitch.getReceivedWrites(), std::vector<Bytes> { write });
    EXPECT_TRUE (footswitch.getRejectedMessages().empty());
}

TEST_F (SimulatedFootswitchTest, IgnoresWhatItDoesNotUnderstand)
{
    auto badCheck = ReferenceProgramme::buildMessage (3);
    badCheck[badCheck.size() - 3] ^= 0x01;

    auto wrongKind = ReferenceProgramme::buildMessage (3);
    // Byte 4 is the kind. 0x41 belongs to a read request, so here it contradicts the write command
    // 0x09 in byte 3.
    wrongKind[4] = 0x41;

    // A well-formed SysEx, the standard MIDI identity request, but not one of this footswitch's
    // own messages.
    const Bytes unknown { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };

    for (const auto& message : { badCheck, wrongKind, unknown })
        send (message);

    EXPECT_TRUE (answersAfterAWhile().empty());
    EXPECT_EQ (footswitch.getRejectedMessages(), (std::vector<Bytes> { badCheck, wrongKind, unknown }));
    // Step 3 would put 0x09 at address 0, so a 0 there shows that neither spoilt copy of it was
    // stored.
    EXPECT_EQ (footswitch.getMemory()[0], 0);
}

TEST_F (SimulatedFootswitchTest, AnswersAfterTheSetDelay)
{
    footswitch.setAnswerDelayMs (150);

    // The clock is read before sending, so the measured time covers the whole delay. The limit of
    // 145 ms leaves 5 ms for timer inaccuracy.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    send (probe);

    ASSERT_TRUE (waitUntil ([&] { return ! StationTestAccess::queuedReplies (station).empty(); }, 2000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 145.0);
}

TEST_F (SimulatedFootswitchTest, SilentToTheProbeOnly)
{
    footswitch.setSilentToProbe (true);
    send (probe);
    send (fromHex (readRequest0));

    const auto received = answers (1);
    ASSERT_EQ (received.size(), 1u);
    // The one answer must be the read reply, whose byte 4 is 0x49. The probe was sent first, so by
    // now an answer to it would have been counted as well.
    EXPECT_EQ (received[0].bytes[4], 0x49);
}

TEST_F (SimulatedFootswitchTest, LeavesReadRequestsUnansweredByNumberOrAddress)
{
    // Numbers count read requests from 0, answered or not. Request 1 is dropped by number and
    // request 3 by address, leaving 0 and 2. If only answered reads were counted, the number would
    // stay at 1 after the first answer and request 2 would be lost too.
    footswitch.leaveReadUnanswered (1);
    footswitch.leaveReadUnansweredAt (1009);

    // Read numbers 0, 1 and 2 ask from 0; number 3 asks from 1009.
    for (auto* request : { readRequest0, readRequest0, readRequest0, readRequest1 })
        send (fromHex (request));

    const auto received = answers (2);
    ASSERT_EQ (received.size(), 2u);

    for (auto& answer : received)
        EXPECT_EQ (parseReply (answer.bytes).address, 0);
}

TEST_F (SimulatedFootswitchTest, WithholdsAcknowledgementsCountingStepsByAcknowledgedWrites)
{
    // The first argument is the step, which is the number of writes acknowledged so far; the
    // second is how many attempts at that step go unanswered.
    footswitch.withholdAcknowledgement (1, 2);

    const auto step0 = ReferenceProgramme::buildMessage (0);
    const auto step1 = ReferenceProgramme::buildMessage (1);

    send (step0);
    ASSERT_EQ (answers (1).size(), 1u);

    send (step1);
    send (step1);
    // The single answer is still the one to step 0, as the queue has not been cleared.
    EXPECT_EQ (answersAfterAWhile().size(), 1u) << "attempts 1 and 2 at step 1 go unacknowledged";
    EXPECT_EQ (footswitch.getMemory()[658], 0) << "an unacknowledged write is lost";

    send (step1);
    // The third attempt is acknowledged and stored, which brings the total to two answers.
    EXPECT_EQ (answers (2).size(), 2u);
    EXPECT_EQ (footswitch.getMemory()[658], 1);
    // Lost attempts are still listed as received, so a test can count how often a write was sent.
    EXPECT_EQ (footswitch.getReceivedWrites(), (std::vector<Bytes> { step0, step1, step1, step1 }));
}

TEST_F (SimulatedFootswitchTest, CanWithholdAnAcknowledgementForEver)
{
    // With no number of attempts given, every one is withheld. No write is acknowledged, so the
    // step count stays at 0 and the rule keeps applying.
    footswitch.withholdAcknowledgement (0);

    for (int attempt = 0; attempt < 5; ++attempt)
        send (ReferenceProgramme::buildMessage (0));

    EXPECT_TRUE (answersAfterAWhile().empty());
    EXPECT_EQ (footswitch.getReceivedWrites().size(), 5u);
}

TEST_F (SimulatedFootswitchTest, CutsChosenAnswersShort)
{
    // 19 is one byte less than the shortest whole probe answer these tests accept. Only probe
    // answers are chosen, so the write that follows gets its usual acknowledgement.
    footswitch.truncateAnswers (19, SimulatedFootswitch::probeAnswer);
    send (probe);
    send (ReferenceProgramme::buildMessage (0));

    const auto received = answers (2);
    ASSERT_EQ (received.size(), 2u);
    ASSERT_EQ (received[0].bytes.size(), 19u);
    EXPECT_EQ (Bytes (received[0].bytes.begin(), received[0].bytes.begin() + 4), (Bytes { 0xf0, 0x00, 0x32, 0x45 }));
    // The shortened answer still ends in F7. Without it the station would hold the bytes as an
    // unfinished message and queue nothing.
    EXPECT_EQ (received[0].bytes.back(), 0xf7);
    EXPECT_EQ (received[1].bytes.size(), 8u) << "the acknowledgement is left whole";
}

TEST_F (SimulatedFootswitchTest, SplitsAnswersWithAnotherMessageBetweenThePieces)
{
    footswitch.setMemory (0, { 0x05 });
    send (fromHex (readRequest0));
    // Using at (0) makes a missing answer throw and fail the test, where a plain index would read
    // past the end.
    const auto whole = answers (1).at (0).bytes;
    // Emptied so that the next answers (1) waits for the split reply and is not satisfied by this
    // one.
    StationTestAccess::clearReplies (station);

    // Declared before the listener that delivers to it, so it outlives the port. It is attached
    // only after the whole reply has come, so it records nothing but the split one.
    PieceRecorder recorder;
    auto listener = devices.openInput (footswitch.getInputId(), recorder);
    listener->start();

    footswitch.splitAnswers (3, SimulatedFootswitch::readReplies, juce::MidiMessage::midiClock());
    send (fromHex (readRequest0));

    // The clock goes out between the pieces, one per seam; the station joins the pieces and
    // leaves the clock bytes out, so the reply arrives as it was sent whole.
    const auto joined = answers (1).at (0).bytes;
    const auto pieces = recorder.getPieces();
    // Three pieces with a clock at each of the two seams make five messages: pieces at 0, 2 and 4,
    // clocks at 1 and 3.
    ASSERT_EQ (pieces.size(), 5u);
    EXPECT_EQ (pieces[1], Bytes { 0xf8 });
    EXPECT_EQ (pieces[3], Bytes { 0xf8 });

    Bytes pieced;

    for (size_t i = 0; i < pieces.size(); i += 2)
        pieced.insert (pieced.end(), pieces[i].begin(), pieces[i].end());

    EXPECT_EQ (pieced, whole);
    EXPECT_EQ (joined, whole);
    listener->stop();
}

TEST_F (SimulatedFootswitchTest, AnswersOnAnotherInputAndEchoesRequests)
{
    footswitch.setAnswerInput (1);
    footswitch.setEchoRequests (true);
    send (probe);

    const auto received = answers (2);
    ASSERT_EQ (received.size(), 2u);
    // The echo comes first, then the answer, and both arrive on the input chosen for answers.
    EXPECT_EQ (received[0].sourceId, footswitch.getInputId (1));
    EXPECT_EQ (received[0].bytes, probe);
    EXPECT_EQ (received[1].sourceId, footswitch.getInputId (1));
    EXPECT_GE (received[1].bytes.size(), 20u);
}

TEST_F (SimulatedFootswitchTest, ShowsAnOverriddenValueOnlyInReadReplies)
{
    footswitch.overrideReadBack (5, 0x33);
    send (fromHex (readRequest0));

    const auto reply = parseReply (answers (1).at (0).bytes);
    // The read starts at address 0, so index 5 is address 5. Its neighbour and the memory itself
    // must stay untouched.
    EXPECT_EQ (reply.data[5], 0x33);
    EXPECT_EQ (reply.data[4], 0x00);
    EXPECT_EQ (footswitch.getMemory()[5], 0x00);
}

TEST_F (SimulatedFootswitchTest, UnplugDropsAnswersOnTheirWayAndLeavesTheLists)
{
    // The delay keeps the answer on its way long enough for unplug to overtake it.
    footswitch.setAnswerDelayMs (100);
    send (probe);
    footswitch.unplug();

    const auto listed = [] (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& id)
    {
        return std::any_of (list.begin(), list.end(), [&] (auto& info) { return info.identifier == id; });
    };

    EXPECT_FALSE (listed (devices.getAvailableOutputs(), footswitch.getOutputId()));
    EXPECT_FALSE (listed (devices.getAvailableInputs(), footswitch.getInputId (0)));

    send (probe);
    // Twice the answer delay, so a dropped answer that was still delivered would have arrived by
    // now.
    juce::Thread::sleep (200);
    EXPECT_TRUE (StationTestAccess::queuedReplies (station).empty());
    EXPECT_EQ (footswitch.getReceivedMessages().size(), 1u) << "what is sent while unplugged goes nowhere";
    // The devices count what was sent to the port even while nothing is plugged in there; the
    // footswitch counts only what reached it.
    EXPECT_EQ (devices.getMessagesSentTo (footswitch.getOutputId()).size(), 2u);

    // Back again, it answers, but the input opened before it went hears nothing until it is
    // opened afresh, as on the computer's own back ends.
    footswitch.plugIn();
    EXPECT_TRUE (listed (devices.getAvailableOutputs(), footswitch.getOutputId()));
    EXPECT_FALSE (inputs[0]->isConnected());
    send (probe);
    EXPECT_TRUE (answersAfterAWhile().empty());
    // The output opened before the unplugging still works, so the footswitch receives this probe.
    // Only the old input is deaf to the answer.
    EXPECT_EQ (footswitch.getReceivedMessages().size(), 2u);

    // Assigning the new input closes the old one, which therefore has to be stopped first.
    inputs[0]->stop();
    inputs[0] = devices.openInput (footswitch.getInputId (0), station);
    ASSERT_NE (inputs[0], nullptr);
    inputs[0]->start();
    EXPECT_TRUE (inputs[0]->isConnected());
    send (probe);
    EXPECT_EQ (answers (1).size(), 1u);
}

TEST_F (SimulatedFootswitchTest, UnplugsItselfOnTheChosenWrite)
{
    // Writes are counted from 1, so the first is handled normally and the second triggers the
    // unplugging.
    footswitch.unplugOnWrite (2);
    send (ReferenceProgramme::buildMessage (0));
    ASSERT_EQ (answers (1).size(), 1u);

    send (ReferenceProgramme::buildMessage (3));

    EXPECT_EQ (answersAfterAWhile().size(), 1u) << "no acknowledgement for the write it unplugged on";
    EXPECT_FALSE (footswitch.isPlugged());
    // Step 3 writes 0x09 to address 0. The write takes effect before the unplugging, and only its
    // acknowledgement is lost.
    EXPECT_EQ (footswitch.getMemory()[0], 0x09) << "the write it unplugged on was stored";
    EXPECT_TRUE (devices.getAvailableOutputs().isEmpty());
}

//==============================================================================
TEST (SimulatedMidiDevices, RecordsWhatWasOpenedAndWhatIsOpenNow)
{
    SimulatedMidiDevices devices;
    const auto synth = devices.addSilentSynth ("Synth");
    const auto busy = devices.addUnopenableInput ("Busy");
    Station station (devices);

    // A port that cannot be opened gives a null pointer, and the failed attempt does not count as
    // opened.
    EXPECT_EQ (devices.openInput (busy, station), nullptr);
    EXPECT_FALSE (devices.wasEverOpened (busy));

    {
        // The block ends the life of both ports. Locals are destroyed in reverse, so the output
        // closes before the input, the order expected in the events below.
        auto input = devices.openInput (synth.input, station);
        auto output = devices.openOutput (synth.output);
        input->start();
        EXPECT_EQ (devices.getOpenPorts(), juce::StringArray (synth.input, synth.output));
        input->stop();
    }

    EXPECT_TRUE (devices.getOpenPorts().isEmpty());
    EXPECT_TRUE (devices.wasEverOpened (synth.input));
    EXPECT_TRUE (devices.wasEverOpened (synth.output));
    EXPECT_EQ (devices.getPortEvents(), juce::StringArray ("open " + synth.input, "open " + synth.output,
                                                           "start " + synth.input, "stop " + synth.input,
                                                           "close " + synth.output, "close " + synth.input));
}

TEST (SimulatedMidiDevices, FailsTheTestWhenTheWavetableSynthIsOpenedOrAStartedInputClosed)
{
    SimulatedMidiDevices devices;
    const auto wavetable = devices.addWavetableSynth();
    const auto input = devices.addInput ("Keyboard");
    Station station (devices);

    ::testing::TestPartResultArray failures;

    {
        // Catches the failures the devices report, so they land in the array and do not fail this
        // test. Only failures raised on this thread are caught, and only inside the block; the
        // checks after it report as usual.
        const ::testing::ScopedFakeTestPartResultReporter reporter (
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);

        devices.openOutput (wavetable);
        // The input is a temporary: it is started and then closed at the end of the statement
        // without a stop, which is the second expected failure.
        devices.openInput (input, station)->start();
    }

    ASSERT_EQ (failures.size(), 2);
    EXPECT_TRUE (juce::String (failures.GetTestPartResult (0).message()).contains ("Microsoft GS Wavetable Synth"));
    EXPECT_TRUE (juce::String (failures.GetTestPartResult (1).message()).contains ("without being stopped"));
}

TEST (SimulatedMidiDevices, StopWaitsForADeliveryInProgress)
{
    SimulatedMidiDevices devices;
    const auto id = devices.addInput ("Keyboard");
    Station station (devices);

    auto input = devices.openInput (id, station);
    input->start();

    // The station is busy with its queue, so a delivery that has begun waits inside it.
    double stoppedAfter = 0;

    {
        StationTestAccess::ReplyLockHolder busyQueue (station);
        std::thread driver ([&] { devices.deliver (id, toMessage ({ 0xf0, 0x01, 0xf7 })); });
        // Gives the driver time to get inside the delivery. If stop came first, there would be
        // nothing for it to wait for.
        juce::Thread::sleep (50);

        // Frees the queue about 200 ms after stop is called. A stop that waits takes about that
        // long, while one that does not returns almost at once; the limit of 100 ms lies between
        // them.
        std::thread releaser ([&] { juce::Thread::sleep (200); busyQueue.release(); });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        input->stop();
        stoppedAfter = juce::Time::getMillisecondCounterHiRes() - start;

        // Both threads use objects of this block by reference, and a std::thread destroyed
        // unjoined ends the program, so they are joined before the block closes.
        driver.join();
        releaser.join();
    }

    EXPECT_GE (stoppedAfter, 100.0) << "stop returned while a delivery was still in progress";
    // The delivery that was under way is completed, not dropped. Once stop has returned, a new
    // delivery is refused and the queue stays as it was.
    EXPECT_EQ (StationTestAccess::queuedReplies (station).size(), 1u);

    EXPECT_FALSE (devices.deliver (id, toMessage ({ 0xf0, 0x02, 0xf7 })));
    EXPECT_EQ (StationTestAccess::queuedReplies (station).size(), 1u);
}
