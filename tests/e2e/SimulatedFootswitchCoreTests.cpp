// The footswitch's protocol core on its own, as the ALSA footswitch uses it: whole messages in,
// timed answers and the unplug flag out.

#include "ReferenceProgramme.h"
#include "SimulatedFootswitchCodec.h"
#include "SimulatedFootswitchCore.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = SimulatedFootswitchCore::Bytes;
    namespace Codec = SimulatedFootswitchCodec;

    // Starts with f0 and ends with f7, as a whole system exclusive message must. The core gets it
    // in one piece, since receive takes whole messages.
    const Bytes probe { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };
    const Bytes acknowledgement { 0xf0, 0x00, 0x32, 0x01, 0x08, 0x00, 0x00, 0xf7 };

    // Builds a read through the same codec the replies are parsed with. The request carries no
    // data of its own, hence the empty last argument; count says how many bytes are wanted back.
    Bytes readRequest (int address, int count)
    {
        return Codec::build (Codec::readCommand, Codec::requestKind, address, count, {});
    }

    // Appends the bytes in the order given and drops the delays, so the caller chooses which
    // answers belong together.
    Bytes joined (const std::vector<SimulatedFootswitchCore::Answer>& answers)
    {
        Bytes all;

        for (auto& answer : answers)
            all.insert (all.end(), answer.bytes.begin(), answer.bytes.end());

        return all;
    }
}

TEST (SimulatedFootswitchCore, TakesTheWholeProgrammeAcknowledgingEachWrite)
{
    SimulatedFootswitchCore core;

    for (auto& write : ReferenceProgramme::buildAllMessages())
    {
        const auto response = core.receive (write);
        // Fatal on failure, because the next line indexes the first answer.
        ASSERT_EQ (response.answers.size(), 1u);
        EXPECT_EQ (response.answers[0].bytes, acknowledgement);
        EXPECT_FALSE (response.unplug);
    }

    EXPECT_EQ (core.getMemory(), ReferenceProgramme::finalMemory());
    // Compares order as well as content: the writes must be kept as they came.
    EXPECT_EQ (core.getReceivedWrites(), ReferenceProgramme::buildAllMessages());
    EXPECT_TRUE (core.getRejectedMessages().empty());
}

TEST (SimulatedFootswitchCore, AnswersAfterItsDelayWithTheEchoFirst)
{
    SimulatedFootswitchCore core;
    // Taken before any setting is changed, so this is the default delay.
    EXPECT_EQ (core.receive (probe).answers.at (0).delayMs, 2.0);

    core.setAnswerDelayMs (150);
    core.setEchoRequests (true);
    const auto response = core.receive (probe);

    ASSERT_EQ (response.answers.size(), 2u);
    EXPECT_EQ (response.answers[0].bytes, probe);
    EXPECT_EQ (response.answers[1].bytes.size(), 24u);
    EXPECT_EQ (Bytes (response.answers[1].bytes.begin(), response.answers[1].bytes.begin() + 4), (Bytes { 0xf0, 0x00, 0x32, 0x45 }));

    // Echo and reply carry the same delay, so only their place in the list puts the echo first.
    for (auto& answer : response.answers)
        EXPECT_EQ (answer.delayMs, 150.0);
}

TEST (SimulatedFootswitchCore, SplitsAnAnswerIntoPiecesWithAMessageBetween)
{
    SimulatedFootswitchCore core;
    // Read before splitting is switched on, to have the unsplit reply to compare with.
    const auto whole = core.receive (readRequest (0, 1009)).answers.at (0).bytes;
    ASSERT_EQ (whole.size(), 1173u);

    core.splitAnswers (3, SimulatedFootswitchCore::readReplies, Bytes { 0xf8 });
    const auto pieces = core.receive (readRequest (0, 1009)).answers;

    // Three pieces with a message in each of the two gaps make five answers: pieces at 0, 2 and 4,
    // the f8 at 1 and 3. The 1173 bytes divide evenly, 391 to a piece.
    ASSERT_EQ (pieces.size(), 5u);
    EXPECT_EQ (pieces[0].bytes.size(), 391u);
    EXPECT_EQ (pieces[1].bytes, Bytes { 0xf8 });
    EXPECT_EQ (pieces[3].bytes, Bytes { 0xf8 });
    EXPECT_EQ (joined ({ pieces[0], pieces[2], pieces[4] }), whole);

    // Acknowledgements are left whole.
    EXPECT_EQ (core.receive (ReferenceProgramme::buildMessage (0)).answers.size(), 1u);
}

TEST (SimulatedFootswitchCore, UnplugsItselfOnTheChosenWriteAndThenHearsNothing)
{
    SimulatedFootswitchCore core;
    // Writes are counted from 1 here: message 0 is the first write and passes, message 3 is the
    // second and unplugs.
    core.unplugOnWrite (2);

    EXPECT_FALSE (core.receive (ReferenceProgramme::buildMessage (0)).unplug);

    const auto response = core.receive (ReferenceProgramme::buildMessage (3));
    EXPECT_TRUE (response.unplug);
    EXPECT_TRUE (response.answers.empty());
    EXPECT_FALSE (core.isPlugged());
    EXPECT_EQ (core.getMemory()[0], 0x09) << "the write it unplugged on is stored";

    const auto afterwards = core.receive (probe);
    EXPECT_TRUE (afterwards.answers.empty());
    // Only the two writes count; the probe sent after unplugging is not even recorded.
    EXPECT_EQ (core.getReceivedMessages().size(), 2u);
}

TEST (SimulatedFootswitchCore, PluggedInAgainItCountsReadsAfreshAndKeepsItsMemory)
{
    SimulatedFootswitchCore core;
    // Reads, unlike the writes of unplugOnWrite, are counted from 0, so the first goes unanswered
    // and the second is answered.
    core.leaveReadUnanswered (0);
    core.setMemory (5, { 0x42 });

    EXPECT_TRUE (core.receive (readRequest (0, 1009)).answers.empty());
    EXPECT_EQ (core.receive (readRequest (0, 1009)).answers.size(), 1u);

    core.unplug();
    core.plugIn();

    EXPECT_TRUE (core.receive (readRequest (0, 1009)).answers.empty()) << "read 0 again";

    Codec::DataMessage reply;
    ASSERT_TRUE (Codec::parse (core.receive (readRequest (0, 1009)).answers.at (0).bytes, reply));
    // The read began at address 0, so index 5 of its data is the byte set at address 5 before the
    // unplugging.
    EXPECT_EQ (reply.data[5], 0x42);
}

TEST (SimulatedFootswitchCore, RejectsWhatItDoesNotUnderstandWithoutAnswering)
{
    SimulatedFootswitchCore core;
    const Bytes note { 0x90, 0x3c, 0x7f };
    auto badCheck = ReferenceProgramme::buildMessage (1);
    // The check value sits just before the closing f7. Flipping its lowest bit always changes it,
    // yet keeps it a valid data byte below 0x80, so the message's framing stays intact.
    badCheck[badCheck.size() - 2] ^= 0x01;

    EXPECT_TRUE (core.receive (note).answers.empty());
    EXPECT_TRUE (core.receive (badCheck).answers.empty());
    EXPECT_EQ (core.getRejectedMessages(), (std::vector<Bytes> { note, badCheck }));
}
