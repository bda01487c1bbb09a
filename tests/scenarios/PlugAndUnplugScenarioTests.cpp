// Footswitches plugged in and pulled out at moments a person may choose: with another one's
// outcome on screen, while the station waits for an answer, slow to answer, or held by another
// program. Each time the station must end on the screen that is true.

#include "ScenarioFixture.h"
#include "StationTestAccess.h"

class PlugAndUnplugScenario : public ScenarioFixture
{
protected:
    static constexpr int setupTimeoutMs = 20000;
};

/** When a second footswitch comes: with the first, as when a powered hub with both on it is
    switched on, or while the first one's outcome is on screen.
*/
class SecondFootswitchScenario : public PlugAndUnplugScenario,
                                 public ::testing::WithParamInterface<bool>
{
};

TEST_P (SecondFootswitchScenario, IsSetUpOnceTheFirstGoes)
{
    const bool pluggedInTogether = GetParam();

    auto& first = plugInFootswitch ("Brenvo FS-4 MIDI 1");
    SimulatedFootswitch* second = pluggedInTogether ? &plugInSecondFootswitch ("Brenvo FS-4 MIDI 2") : nullptr;
    startStation();
    ASSERT_TRUE (waitForState (StationState::Ready, setupTimeoutMs));

    if (second == nullptr)
        second = &plugInSecondFootswitch ("Brenvo FS-4 MIDI 2");

    // Nothing happens to the second while the first one's outcome is on screen.
    juce::Thread::sleep (1200);
    EXPECT_EQ (status().state, StationState::Ready);
    EXPECT_TRUE (second->getReceivedMessages().empty());
    EXPECT_FALSE (devices.wasEverOpened (second->getOutputId()));

    // Once the first goes, the second is found and set up.
    first.unplug();
    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= 4; }, setupTimeoutMs));
    ASSERT_TRUE (waitForState (StationState::Ready, 2000));

    EXPECT_EQ (logMessages(), juce::StringArray ("Found footswitch on output 'Brenvo FS-4 MIDI 1'",
                                                 "OK: programmed and verified",
                                                 "Found footswitch on output 'Brenvo FS-4 MIDI 2'",
                                                 "OK: programmed and verified"));
    EXPECT_EQ (second->getMemory(), ReferenceProgramme::finalMemory());
}

INSTANTIATE_TEST_SUITE_P (PlugAndUnplug, SecondFootswitchScenario, ::testing::Bool(),
                          [] (const auto& testInfo) { return testInfo.param ? "PluggedInTogether" : "PluggedInMeanwhile"; });

TEST_F (PlugAndUnplugScenario, ALateProbeAnswerIsNotTakenForTheNextOutputs)
{
    // Still busy after power-up, the footswitch answers the probe only after its own wait has
    // ended, while the synth listed after it is being probed.
    auto& fs = plugInFootswitch();
    fs.answerProbesLate (650.0);
    const auto synth = devices.addSilentSynth ("Synth");
    startStation();

    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= 2; }, setupTimeoutMs));
    EXPECT_EQ (logMessages(), juce::StringArray ("Found footswitch on output '" + footswitchName + "'",
                                                 "OK: programmed and verified"));
    EXPECT_EQ (status().state, StationState::Ready);
    EXPECT_FALSE (devices.isOpen (synth.output));
    EXPECT_FALSE (devices.isOpen (synth.input));

    // Unplugged, the footswitch is let go, as any other time.
    fs.unplug();
    EXPECT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 2000));
}

/** Pulled out as the first read request goes, and put back under the same identifiers after a
    while, well within the station's wait for the answer.
*/
struct ReplugCase
{
    const char* name;
    int awayMs;

    friend void PrintTo (const ReplugCase& c, std::ostream* os)   { *os << c.name; }
};

class ReplugDuringAWaitScenario : public PlugAndUnplugScenario,
                                  public ::testing::WithParamInterface<ReplugCase>
{
};

TEST_P (ReplugDuringAWaitScenario, ItIsCheckedAfresh)
{
    auto& fs = plugInFootswitch();

    // What the station's thread touches is shared, so that it outlives this test's body.
    auto pulledOut = std::make_shared<juce::WaitableEvent> (true);

    devices.setSendObserver ([&fs, pulledOut] (const juce::MidiMessage& message)
    {
        const bool isReadRequest = message.getRawDataSize() > 3 && message.getRawData()[3] == 0x0d;

        if (isReadRequest && ! pulledOut->wait (0))
        {
            fs.unplug();
            pulledOut->signal();
        }
    });

    startStation();

    ASSERT_TRUE (pulledOut->wait (setupTimeoutMs));
    juce::Thread::sleep (GetParam().awayMs);
    fs.plugIn();

    // The read goes unanswered, and that outcome is published and logged. It does not stay:
    // the footswitch it was about has been away, so it counts as unplugged, and the one there
    // now is found and set up.
    EXPECT_TRUE (waitUntil ([&] { return logMessages().size() >= 4; }, setupTimeoutMs));
    EXPECT_TRUE (waitForState (StationState::Ready, 2000));

    EXPECT_EQ (logMessages(), juce::StringArray ("Found footswitch on output '" + footswitchName + "'",
                                                 "FAILED: no answer to read request",
                                                 "Found footswitch on output '" + footswitchName + "'",
                                                 "OK: programmed and verified"));
    EXPECT_EQ (fs.getMemory(), ReferenceProgramme::finalMemory());
}

INSTANTIATE_TEST_SUITE_P (PlugAndUnplugScenario, ReplugDuringAWaitScenario, ::testing::Values (
    // Away for a second: a look at the list meanwhile misses it.
    ReplugCase { "ForASecond", 1000 },
    // Back after 50 ms, listed at every look at the list: but the input opened on it before
    // hears nothing more.
    ReplugCase { "BetweenTwoLooks", 50 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (PlugAndUnplugScenario, AFootswitchWhoseOutputIsHeldElsewhereAsksToCloseOtherAppsUntilItIsLetGo)
{
    auto& fs = plugInFootswitch();
    devices.setOpenable (fs.getOutputId(), false);
    startStation();

    ASSERT_TRUE (waitForStatus (StationState::Idle, plugInTitle, closeAppsDetail, 3000));

    // The other program lets go: the next retry finds the footswitch and sets it up.
    devices.setOpenable (fs.getOutputId(), true);
    const auto letGo = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return status().state == StationState::Busy; }, 6000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - letGo, 4000.0 + 300.0 + 500.0);
    EXPECT_TRUE (waitForState (StationState::Ready, setupTimeoutMs));
}

TEST_F (PlugAndUnplugScenario, TheFootswitchIsGivenBackOnceItsOutcomeIsShown)
{
    // The person may open their music software as soon as setup is finished, with the
    // footswitch still plugged in: the station holds none of its ports by then.
    auto& fs = plugInFootswitch();
    startStation();
    ASSERT_TRUE (waitForState (StationState::Ready, setupTimeoutMs));

    EXPECT_TRUE (waitUntil ([&] { return devices.getOpenPorts().isEmpty(); }, 500))
        << devices.getOpenPorts().joinIntoString (", ");
    EXPECT_TRUE (devices.getPortEvents().contains ("close " + fs.getOutputId()));

    // The outcome stays, and the unplug is still seen.
    juce::Thread::sleep (1200);
    EXPECT_EQ (status().state, StationState::Ready);
    EXPECT_TRUE (devices.getOpenPorts().isEmpty());

    fs.unplug();
    EXPECT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 2000));
}
