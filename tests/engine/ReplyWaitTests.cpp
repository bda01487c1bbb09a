// The station's wait for an answer: what it accepts, what it throws away, and how quickly it
// wakes up. The test thread plays the station's thread; other threads play the MIDI driver.

#include "SimulatedMidiDevices.h"
#include "StationTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
    const Bytes probeAnswerPrefix { 0xf0, 0x00, 0x32, 0x45 };
    const Bytes readReplyPrefix   { 0xf0, 0x00, 0x32, 0x0d, 0x49 };
    // The probe starts with the same four bytes as probeAnswerPrefix but is only 10 bytes long, so
    // the minimum length of 20 is what tells an echo of it from a real answer.
    const Bytes probe             { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };

    /** A complete SysEx of the given length that starts with prefix. */
    Bytes messageOf (const Bytes& prefix, size_t length)
    {
        // For probeAnswerPrefix and a length of 24 this gives the 4 prefix bytes, 19 filler bytes
        // of 0x01 and the closing 0xf7. The length must exceed that of the prefix: a smaller one
        // would cut the prefix, and 0 would wrap around.
        Bytes message (prefix);
        message.resize (length - 1, 0x01);
        message.push_back (0xf7);
        return message;
    }

    juce::MidiMessage raw (const Bytes& bytes)
    {
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    double now()   { return juce::Time::getMillisecondCounterHiRes(); }
}

class ReplyWaitTest : public ::testing::Test
{
protected:
    void receive (const juce::String& input, const Bytes& bytes)
    {
        // Runs on the calling thread, so a test can queue messages in a known order before it
        // waits, or call this from a second thread to deliver one during the wait.
        station.receiveMidi (input, raw (bytes));
    }

    bool waitFor (const Bytes& prefix, size_t minLength, int timeoutMs, Bytes* reply = nullptr)
    {
        return StationTestAccess::waitForReply (station, prefix, minLength, timeoutMs, reply);
    }

    // Declared before station, whose constructor takes it: members are built in this order and
    // destroyed in reverse.
    SimulatedMidiDevices devices;
    Station station { devices };
};

TEST_F (ReplyWaitTest, TakesAnAnswerThatIsAlreadyQueuedWithoutWaiting)
{
    const auto answer = messageOf (probeAnswerPrefix, 24);
    receive ("in-1", answer);

    // With no time to wait at all, only an answer already there can be found.
    Bytes reply;
    EXPECT_TRUE (waitFor (probeAnswerPrefix, 20, 0, &reply));
    EXPECT_EQ (reply, answer);
    EXPECT_TRUE (StationTestAccess::queuedReplies (station).empty());
}

TEST_F (ReplyWaitTest, AcceptsOnlyAnswersOfTheRightPrefixAndLength)
{
    struct Case { const char* what; Bytes message; bool accepted; };

    // 19 and 20 bytes sit on either side of the minimum passed below. The last two cases are long
    // enough at 24 bytes, so only their prefix can rule them out; the very last holds the right
    // prefix one byte too late.
    const Case cases[] =
    {
        { "19 bytes",             messageOf (probeAnswerPrefix, 19), false },
        { "20 bytes",             messageOf (probeAnswerPrefix, 20), true },
        { "1173 bytes",           messageOf (probeAnswerPrefix, 1173), true },
        { "echo of the probe",    probe, false },
        { "another prefix",       messageOf ({ 0xf0, 0x00, 0x32, 0x46 }, 24), false },
        { "prefix not at start",  messageOf ({ 0xf0, 0xf0, 0x00, 0x32, 0x45 }, 24), false },
    };

    for (const auto& c : cases)
    {
        StationTestAccess::clearReplies (station);
        // An accepted case leaves "in-1" behind as the footswitch input. Without this reset, the
        // echo that follows the 1173-byte answer would fail the check of the id.
        StationTestAccess::setFootswitchInputId (station, {});
        receive ("in-1", c.message);

        EXPECT_EQ (waitFor (probeAnswerPrefix, 20, 0), c.accepted) << c.what;
        EXPECT_EQ (StationTestAccess::footswitchInputId (station), c.accepted ? "in-1" : "") << c.what;
    }

    // The prefix itself must fit in the message, whatever the minimum length.
    StationTestAccess::clearReplies (station);
    // Three bytes against a five-byte prefix. With a minimum length of 0 the length check lets the
    // message through, so comparing the prefix must itself mind where the message ends.
    receive ("in-1", { 0xf0, 0x00, 0xf7 });
    EXPECT_FALSE (waitFor (readReplyPrefix, 0, 0));
}

TEST_F (ReplyWaitTest, ConsumesWhatItPassesOverAndLeavesWhatFollowsAMatch)
{
    const auto readReply = messageOf (readReplyPrefix, 990);
    const auto first = messageOf (probeAnswerPrefix, 20);
    const auto second = messageOf (probeAnswerPrefix, 21);

    // The matching answers differ in length, 20 and 21 bytes, so the reply shows which one was
    // taken.
    receive ("in-1", readReply);
    receive ("in-1", first);
    receive ("in-1", second);

    Bytes reply;
    EXPECT_TRUE (waitFor (probeAnswerPrefix, 20, 0, &reply));
    EXPECT_EQ (reply, first);

    // This wait finds only the second answer left in the queue, passes over it as well, and so
    // leaves the queue empty.
    EXPECT_FALSE (waitFor (readReplyPrefix, 20, 0)) << "the read reply was passed over and is gone";
    EXPECT_TRUE (StationTestAccess::queuedReplies (station).empty());

    // Queued afresh, because the failed wait above consumed it.
    receive ("in-1", second);
    EXPECT_TRUE (waitFor (probeAnswerPrefix, 20, 0, &reply));
    EXPECT_EQ (reply, second);
}

TEST_F (ReplyWaitTest, OnceTheFootswitchInputIsKnownOtherInputsAreIgnored)
{
    StationTestAccess::setFootswitchInputId (station, "in-2");

    const auto fromOther = messageOf (readReplyPrefix, 990);
    const auto fromFootswitch = messageOf (readReplyPrefix, 1173);

    receive ("in-1", fromOther);
    // Prefix and length are both right here, so the input it came from is the only ground for
    // refusing it.
    EXPECT_FALSE (waitFor (readReplyPrefix, 20, 0));
    EXPECT_TRUE (StationTestAccess::queuedReplies (station).empty()) << "the other input's answer is dropped";

    // The other input's answer is queued first, so the wait has to pass over it to reach the right
    // one.
    receive ("in-1", fromOther);
    receive ("in-2", fromFootswitch);

    Bytes reply;
    EXPECT_TRUE (waitFor (readReplyPrefix, 20, 0, &reply));
    EXPECT_EQ (reply, fromFootswitch);
    EXPECT_EQ (StationTestAccess::footswitchInputId (station), "in-2");
}

TEST_F (ReplyWaitTest, TheFirstAcceptedAnswerChoosesTheFootswitchInput)
{
    receive ("in-3", messageOf (probeAnswerPrefix, 24));
    receive ("in-1", messageOf (probeAnswerPrefix, 24));

    // Both queued answers would do. The wait takes the older one and ties the station to its
    // input, which is why the next wait refuses the one from "in-1".
    EXPECT_TRUE (waitFor (probeAnswerPrefix, 20, 0));
    EXPECT_EQ (StationTestAccess::footswitchInputId (station), "in-3");

    EXPECT_FALSE (waitFor (probeAnswerPrefix, 20, 0)) << "the same answer on another input no longer counts";
}

TEST_F (ReplyWaitTest, ANewMessageWakesTheWaitAtOnce)
{
    // The answer comes 10 ms into the wait. A wait that only looked every 50 ms would notice it
    // about 40 ms late; the median of a few rounds keeps a busy machine's odd delay out.
    std::vector<double> delays;

    for (int round = 0; round < 5; ++round)
    {
        StationTestAccess::clearReplies (station);
        double sentAt = 0;

        std::thread driver ([&]
        {
            juce::Thread::sleep (10);
            // Written by the driver thread and read only after join(), which is what makes sharing
            // the plain double sound.
            sentAt = now();
            receive ("in-1", messageOf (probeAnswerPrefix, 24));
        });

        const bool answered = waitFor (probeAnswerPrefix, 20, 2000);
        const auto returnedAt = now();
        driver.join();

        // Asserted only after the join: returning from the test with a joinable std::thread would
        // end the process.
        ASSERT_TRUE (answered);
        delays.push_back (returnedAt - sentAt);
    }

    std::sort (delays.begin(), delays.end());
    // The middle one of five sorted values. The bound of 15 ms lies well under the 40 ms or so of
    // a wait that polls.
    EXPECT_LT (delays[2], 15.0) << "median delay between the answer's arrival and the end of the wait";
}

TEST_F (ReplyWaitTest, GivesUpAtItsTimeOut)
{
    // A message that does not match must neither satisfy the wait nor cut it short.
    receive ("in-1", messageOf (readReplyPrefix, 990));

    const auto start = now();
    EXPECT_FALSE (waitFor (probeAnswerPrefix, 20, 300));
    const auto elapsed = now() - start;

    EXPECT_GE (elapsed, 295.0);
    EXPECT_LT (elapsed, 300.0 + 150.0);
}

TEST_F (ReplyWaitTest, AStopRequestEndsTheWaitWithinAboutFiftyMilliseconds)
{
    double signalledAt = 0;

    std::thread stopper ([&]
    {
        juce::Thread::sleep (100);
        signalledAt = now();
        station.signalThreadShouldExit();
    });

    const auto start = now();
    // The time-out is far beyond the stop request at 100 ms, so an early return can only come from
    // the request.
    const bool answered = waitFor (probeAnswerPrefix, 20, 3000);
    const auto returnedAt = now();
    stopper.join();

    EXPECT_FALSE (answered);
    EXPECT_GE (returnedAt - start, 95.0);
    // 50 ms for the wait to notice the request, and 100 ms of slack for a busy machine.
    EXPECT_LT (returnedAt - signalledAt, 50.0 + 100.0);
}

TEST_F (ReplyWaitTest, AfterAStopRequestItReturnsWithoutLookingAtTheQueue)
{
    receive ("in-1", messageOf (probeAnswerPrefix, 24));
    station.signalThreadShouldExit();

    // The queued answer would match, so a false result shows that the stop request is checked
    // first. The answer must also still be in the queue.
    EXPECT_FALSE (waitFor (probeAnswerPrefix, 20, 1000));
    EXPECT_EQ (StationTestAccess::queuedReplies (station).size(), 1u);
}

TEST_F (ReplyWaitTest, SendingWithoutAnOutputFails)
{
    ASSERT_FALSE (StationTestAccess::hasOutput (station));
    // The hex text spells the same ten bytes as probe.
    EXPECT_FALSE (StationTestAccess::sendMessage (station, "f0003245000000407ff7"));
}
