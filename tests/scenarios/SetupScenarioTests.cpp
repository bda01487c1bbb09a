/*
 * Runs a station against a simulated footswitch and checks what the user sees, what the log says,
 * which bytes the footswitch received and which ports stay open. Each test plugs in a footswitch
 * and gives it its memory or its faults before it starts the station, because the station works on
 * its own thread from then on. Tests therefore wait for a state or a log line with a time limit
 * and compare exact values afterwards. SetupScenario holds the checks that the tests share, and
 * PresetFootswitch runs the same test over several starting memories.
 */
#include "ScenarioFixture.h"

#include "ui/JuceCompat.h"

namespace
{
    using Bytes = ReferenceProgramme::Bytes;

    /** The programme's writes with some steps sent more than once, as retries do. */
    std::vector<Bytes> programmeWithAttempts (const std::map<int, int>& attemptsByStep)
    {
        std::vector<Bytes> writes;

        // A step missing from the map is sent once, and repeats follow directly after each other.
        // With { 5, 2 } and { 20, 3 }, step 5 appears twice and step 20 three times, so the list
        // is three messages longer than the plain programme.
        for (int step = 0; step < ReferenceProgramme::numSteps; ++step)
        {
            const auto found = attemptsByStep.find (step);
            const int attempts = found != attemptsByStep.end() ? found->second : 1;

            for (int i = 0; i < attempts; ++i)
                writes.push_back (ReferenceProgramme::buildMessage (step));
        }

        return writes;
    }

    // A recorded status without its time, so that a whole run can be compared with a list written
    // out by hand.
    struct SeenStatus
    {
        StationState state;
        juce::String title;
        juce::String detail;
        float progress;

        bool operator== (const SeenStatus& other) const
        {
            // Progress has to be the very same float, not just a close one, so expected values
            // need the same division as the published ones.
            return state == other.state && title == other.title && detail == other.detail && JuceCompat::exactlyEqual (progress, other.progress);
        }
    };

    // GoogleTest finds this operator by the argument's namespace and uses it to print both lists
    // when a comparison fails. The state shows as its number.
    std::ostream& operator<< (std::ostream& os, const SeenStatus& s)
    {
        return os << (int) s.state << " '" << s.title << "' '" << s.detail << "' " << s.progress;
    }
}

class SetupScenario : public ScenarioFixture
{
protected:
    // Has to outlast the slowest outcome, a step that is never acknowledged, which takes about 9.6
    // s.
    static constexpr int setupTimeoutMs = 20000;

    std::vector<SeenStatus> seenStatuses() const
    {
        std::vector<SeenStatus> seen;

        for (auto& entry : recorder->getEntries())
            seen.push_back ({ entry.status.state, entry.status.title, entry.status.detail, entry.status.progress });

        return seen;
    }

    // Checks one complete run from an empty log: the state, its title, no progress, and exactly
    // two log lines. The name in the first line is the one last given to plugInFootswitch, so a
    // test that runs several rounds must delete the log between them.
    void expectOutcome (StationState state, const juce::String& title, const juce::String& logText)
    {
        // A failed ASSERT leaves only this method; the calling test goes on with its own checks.
        ASSERT_TRUE (waitForState (state, setupTimeoutMs)) << "status: " << status().title;
        EXPECT_EQ (status().title, title);
        EXPECT_EQ (status().progress, -1.0f);

        // The outcome is published first and logged right after.
        EXPECT_TRUE (waitUntil ([&] { return logMessages().size() >= 2; }, 1000));
        // The wait accepts two lines or more, while this comparison fails on a third one.
        EXPECT_EQ (logMessages(), juce::StringArray ("Found footswitch on output '" + footswitchName + "'", logText));
    }
};

TEST_F (SetupScenario, AFactoryFreshFootswitchIsProgrammedInOrderAndVerified)
{
    // A second device is present from the start, so the output named in the log also shows that
    // the station chose the footswitch's port.
    devices.addSilentSynth ("Midi Through Port-0");
    auto& fs = plugInFootswitch();

    // The station publishes each status before it sends the message that follows it. Holding
    // every send until the recorder has seen the status of the moment lets no status go by
    // unseen, however busy the machine.
    devices.setSendObserver ([this] (const juce::MidiMessage&) { recorder->waitUntilSeen (station->getStatus()); });

    startStation();
    expectOutcome (StationState::Ready, "Your footswitch is ready", "OK: programmed and verified");
    EXPECT_EQ (status().detail, "All settings are in place. You can unplug it and close this window.");

    // Equal lists also mean that no step was sent twice.
    EXPECT_EQ (fs.getReceivedWrites(), ReferenceProgramme::buildAllMessages());
    EXPECT_EQ (fs.getMemory(), ReferenceProgramme::finalMemory());

    std::vector<SeenStatus> expected { { StationState::Idle, plugInTitle, connectDetail, -1.0f },
                                       { StationState::Busy, "Checking your footswitch...", dontUnplug, -1.0f } };

    // One status for each step, counted before it is sent: from 0/34 = 0 up to 33/34, about 0.97.
    // The full 1.0 belongs to the check that follows.
    for (int i = 0; i < 34; ++i)
        expected.push_back ({ StationState::Busy, "Setting up your footswitch...", dontUnplug, (float) i / 34.0f });

    expected.push_back ({ StationState::Busy, "Checking the new settings...", dontUnplug, 1.0f });
    expected.push_back ({ StationState::Ready, "Your footswitch is ready",
                          "All settings are in place. You can unplug it and close this window.", -1.0f });

    // The recorder polls on its own thread, so it may see the outcome a moment after this test does.
    EXPECT_TRUE (waitUntil ([&] { return seenStatuses().back().state == StationState::Ready; }, 1000));
    // The recorder adds an entry only when the status changes, so a status missing, repeated later
    // or out of order makes the lists differ.
    EXPECT_EQ (seenStatuses(), expected);

    // Once the outcome is shown, the footswitch is given back while it is still plugged in.
    EXPECT_TRUE (waitUntil ([&] { return devices.getOpenPorts().isEmpty(); }, 1000))
        << devices.getOpenPorts().joinIntoString (", ");
}

TEST_F (SetupScenario, PluggedInAgainItIsAlreadySetUpAndNothingIsWritten)
{
    auto& fs = plugInFootswitch();
    startStation();
    ASSERT_TRUE (waitForState (StationState::Ready, setupTimeoutMs));

    fs.unplug();
    // Waiting for the idle screen makes sure that the station has noticed the unplugging before
    // the footswitch comes back.
    ASSERT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 2000));
    EXPECT_TRUE (waitUntil ([&] { return devices.getOpenPorts().isEmpty(); }, 1000));

    fs.plugIn();
    ASSERT_TRUE (waitForState (StationState::AlreadySetUp, setupTimeoutMs));
    EXPECT_EQ (status().title, "Your footswitch is already set up");
    EXPECT_EQ (status().detail, "Nothing needed changing. You can unplug it and close this window.");
    // The footswitch keeps its writes from the first round, so a total that is still one programme
    // long means that the second round wrote nothing.
    EXPECT_EQ (fs.getReceivedWrites().size(), (size_t) ReferenceProgramme::numSteps);

    const juce::String found = "Found footswitch on output '" + footswitchName + "'";
    EXPECT_TRUE (waitUntil ([&] { return logMessages().size() >= 4; }, 1000));
    // The same station logs both rounds into one file, two lines for each.
    EXPECT_EQ (logMessages(), juce::StringArray (found, "OK: programmed and verified",
                                                 found, "Already set up - nothing written"));
}

// One starting memory: the finished programme with the bytes at some addresses changed, and
// whether the station should then write.
struct PresetCase
{
    const char* name;
    std::vector<int> changedAddresses;
    bool expectWrites;

    // Makes GoogleTest print the case's name instead of the raw bytes of the struct.
    friend void PrintTo (const PresetCase& c, std::ostream* os)   { *os << c.name; }
};

class PresetFootswitch : public SetupScenario,
                         public ::testing::WithParamInterface<PresetCase> {};

TEST_P (PresetFootswitch, OnlyWrittenAddressesDecide)
{
    auto memory = ReferenceProgramme::finalMemory();

    // XOR with a value other than zero always changes the byte, whatever it was: 0x00 becomes 0x5a
    // and 0x5a becomes 0x00. An address listed twice would get its old value back.
    for (auto address : GetParam().changedAddresses)
        memory[(size_t) address] ^= 0x5a;

    auto& fs = plugInFootswitch();
    // The memory must be in place before the station starts and reads it.
    fs.setMemory (0, memory);
    startStation();

    if (GetParam().expectWrites)
    {
        expectOutcome (StationState::Ready, "Your footswitch is ready", "OK: programmed and verified");
        // A single differing byte leads to the whole programme being written, not just the step
        // that covers it.
        EXPECT_EQ (fs.getReceivedWrites(), ReferenceProgramme::buildAllMessages());
    }
    else
    {
        expectOutcome (StationState::AlreadySetUp, "Your footswitch is already set up", "Already set up - nothing written");
        EXPECT_TRUE (fs.getReceivedWrites().empty());
    }
}

// The last argument turns each case's name into the end of its test name, as in
// SetupScenario/PresetFootswitch.OnlyWrittenAddressesDecide/OneWrittenAddressDiffers. Names must
// therefore be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (SetupScenario, PresetFootswitch, ::testing::Values (
    PresetCase { "OneWrittenAddressDiffers",   { 17 },                          true },
    PresetCase { "LastWrittenAddressDiffers",  { 1841 },                        true },
    PresetCase { "UnwrittenAddressesDiffer",   { 1, 11, 657, 738, 817, 1842, 1857 }, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (SetupScenario, NoAnswerToEitherReadRequestMeansTheFootswitchDidntAnswer)
{
    // Reads are counted from 0. These two come before the first write, which is why nothing may
    // have been written when either goes unanswered.
    for (int unansweredRead : { 0, 1 })
    {
        SCOPED_TRACE (unansweredRead);
        auto& fs = plugInFootswitch();
        fs.leaveReadUnanswered (unansweredRead);
        startStation();

        expectOutcome (StationState::Failed, "The footswitch didn't answer", "FAILED: no answer to read request");
        EXPECT_EQ (status().detail, replugDetail);
        EXPECT_TRUE (fs.getReceivedWrites().empty());

        // Prepares the next round: the station goes before the footswitch it talks to, and the log
        // goes because expectOutcome accepts exactly two lines.
        closeStation();
        footswitch.reset();
        SetupLog::getFile().deleteFile();
    }
}

TEST_F (SetupScenario, AnAcknowledgementOnALaterAttemptCarriesOn)
{
    auto& fs = plugInFootswitch();
    // One withheld answer means two sends of step 5, and two withheld answers mean three sends of
    // step 20, the last attempt the station makes.
    fs.withholdAcknowledgement (5, 1);
    fs.withholdAcknowledgement (20, 2);
    startStation();

    expectOutcome (StationState::Ready, "Your footswitch is ready", "OK: programmed and verified");
    EXPECT_EQ (fs.getReceivedWrites(), programmeWithAttempts ({ { 5, 2 }, { 20, 3 } }));
}

TEST_F (SetupScenario, AStepNeverAcknowledgedInterruptsSetupAfterThreeAttempts)
{
    auto& fs = plugInFootswitch();
    // Without a count, no attempt at this step is acknowledged.
    fs.withholdAcknowledgement (0);

    // When each attempt left the station: the observer runs on the station's thread as it sends.
    struct SendTimes
    {
        juce::CriticalSection lock;
        std::vector<double> ms;
    };

    const Bytes step0 = ReferenceProgramme::buildMessage (0);
    // Shared with the observer, which stays in the devices after this test's local variables are
    // gone, while the station may still be running.
    const auto attempts = std::make_shared<SendTimes>();

    devices.setSendObserver ([attempts, step0] (const juce::MidiMessage& message)
    {
        // The observer sees other messages too, such as read requests, so only exact copies of
        // step 0 are timed.
        if (Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize()) == step0)
        {
            const juce::ScopedLock sl (attempts->lock);
            attempts->ms.push_back (juce::Time::getMillisecondCounterHiRes());
        }
    });

    startStation();

    expectOutcome (StationState::Failed, "Setup was interrupted", "FAILED: no OK after write 1/34");
    EXPECT_EQ (status().detail, replugDetail);
    EXPECT_EQ (fs.getReceivedWrites(), std::vector<Bytes> (3, step0));

    // Each attempt waits 3000 ms for its OK, counted in whole milliseconds, then pauses 300 ms.
    {
        const juce::ScopedLock sl (attempts->lock);
        ASSERT_EQ (attempts->ms.size(), 3u);

        for (size_t i = 1; i < attempts->ms.size(); ++i)
        {
            // 3000 + 300 = 3300 ms, less up to 1 ms lost by counting in whole milliseconds, gives
            // the lower limit of 3299. The upper limit leaves 500 ms for a busy machine.
            const auto gap = attempts->ms[i] - attempts->ms[i - 1];
            EXPECT_GE (gap, 3299.0) << "between attempts " << i << " and " << i + 1;
            EXPECT_LT (gap, 3800.0) << "between attempts " << i << " and " << i + 1;
        }
    }

    // Three waits of 3 s with two 300 ms pauses between them.
    const auto firstSent = recorder->firstTimeOf ([] (const StationStatus& s) { return JuceCompat::exactlyEqual (s.progress, 0.0f); });
    const auto failed = recorder->firstTimeOf ([] (const StationStatus& s) { return s.state == StationState::Failed; });
    // firstTimeOf gives -1 for a status that was never seen, which would make the difference below
    // meaningless.
    ASSERT_GT (firstSent, 0.0);
    ASSERT_GT (failed, 0.0);
    // 3 x 3000 + 2 x 300 = 9600 ms. The 10 ms below that allow for the recorder seeing the first
    // status late, and the upper limit leaves a full second for delays.
    EXPECT_GE (failed - firstSent, 9590.0);
    EXPECT_LT (failed - firstSent, 10600.0);
}

TEST_F (SetupScenario, TheLastStepNeverAcknowledgedIsCountedAs34)
{
    auto& fs = plugInFootswitch();
    // Steps count from 0 here and from 1 in the log, so step 33 is reported as 34/34.
    fs.withholdAcknowledgement (33);
    startStation();

    expectOutcome (StationState::Failed, "Setup was interrupted", "FAILED: no OK after write 34/34");
    EXPECT_EQ (fs.getReceivedWrites(), programmeWithAttempts ({ { 33, 3 } }));
}

TEST_F (SetupScenario, AReadBackThatDiffersOrIsMissingDoesntCheckOut)
{
    // A wrong byte and a missing answer must end in the same outcome, after the complete programme
    // has been written.
    for (bool answerReadBack : { true, false })
    {
        SCOPED_TRACE (answerReadBack);
        auto& fs = plugInFootswitch();

        if (answerReadBack)
            fs.overrideReadBack (17, 0x55);
        else
            fs.leaveReadUnanswered (2);

        startStation();
        expectOutcome (StationState::Failed, "The settings didn't check out", "FAILED: read-back did not match");
        EXPECT_EQ (status().detail, replugDetail);
        EXPECT_EQ (fs.getReceivedWrites(), ReferenceProgramme::buildAllMessages());

        closeStation();
        footswitch.reset();
        SetupLog::getFile().deleteFile();
    }
}

TEST_F (SetupScenario, UnpluggedMidProgrammeTheOutcomeIsLoggedAndThePortsClose)
{
    auto& fs = plugInFootswitch();
    // This number agrees with the one in the log, 11/34, unlike the steps of
    // withholdAcknowledgement, which count from 0.
    fs.unplugOnWrite (11);
    startStation();

    // Waits for the log instead of the Failed state, because the status returns to idle once the
    // footswitch is gone and a failure on screen could be missed.
    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() == 2; }, setupTimeoutMs));
    EXPECT_EQ (logMessages()[1], "FAILED: no OK after write 11/34");

    EXPECT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 1000));
    EXPECT_TRUE (waitUntil ([&] { return devices.getOpenPorts().isEmpty(); }, 1000));
}
