#include "ScenarioFixture.h"

#include "ui/JuceCompat.h"

class MainLoopScenario : public ScenarioFixture
{
protected:
    /** Polls until the port has been opened count times; returns when that was first seen. */
    double waitForOpenCount (const juce::String& identifier, int count, int timeoutMs)
    {
        if (! waitUntil ([&] { return timesOpened (identifier) >= count; }, timeoutMs))
            return -1.0;

        return juce::Time::getMillisecondCounterHiRes();
    }
};

TEST_F (MainLoopScenario, OutputsPresentAtStartAreScannedAfterTheSettleDelay)
{
    const auto synth = devices.addSilentSynth ("Synth");
    startStation();

    const auto opened = waitForOpenCount (synth.output, 1, 3000);
    ASSERT_GT (opened, 0.0);
    EXPECT_GE (opened - startTimeMs, 790.0);
    EXPECT_LT (opened - startTimeMs, 1500.0);
}

TEST_F (MainLoopScenario, WithNoOutputsTheFirstPassScansAtOnce)
{
    // An input held by another program makes the scan visible in the status.
    devices.addUnopenableInput ("Held Port");
    startStation();

    ASSERT_TRUE (waitForStatus (StationState::Idle, plugInTitle, closeAppsDetail, 3000));
    const auto shown = recorder->firstTimeOf ([] (const StationStatus& s)
                                              { return s.detail == closeAppsDetail; });
    EXPECT_LT (shown - startTimeMs, 500.0);
}

TEST_F (MainLoopScenario, AnUnchangedListIsNotScannedAgain)
{
    const auto synth = devices.addSilentSynth ("Synth");
    startStation();

    ASSERT_GT (waitForOpenCount (synth.output, 1, 3000), 0.0);
    juce::Thread::sleep (2500);
    EXPECT_EQ (timesOpened (synth.output), 1);
    EXPECT_EQ (status().detail, connectDetail);
}

TEST_F (MainLoopScenario, AHeldInputAsksToCloseOtherAppsAndRescansAfterFourSeconds)
{
    devices.addUnopenableInput ("Gig Performer Port");
    const auto synth = devices.addSilentSynth ("Synth");

    // Each scan's open of the synth, timed as it happens rather than when a poll notices it.
    // The times are shared with the observer, which the station may still call after a failed
    // assertion has ended this test.
    struct OpenTimes
    {
        juce::CriticalSection lock;
        juce::Array<double> times;
    };

    const auto synthOpens = std::make_shared<OpenTimes>();
    devices.setOpenObserver ([synthOpens, output = synth.output] (const juce::String& identifier)
    {
        if (identifier == output)
        {
            const juce::ScopedLock sl (synthOpens->lock);
            synthOpens->times.add (juce::Time::getMillisecondCounterHiRes());
        }
    });

    startStation();

    // The scan ends once a late answer to the synth's probe could no longer come.
    ASSERT_GT (waitForOpenCount (synth.output, 1, 3000), 0.0);
    EXPECT_TRUE (waitForStatus (StationState::Idle, plugInTitle, closeAppsDetail, 4000));

    ASSERT_GT (waitForOpenCount (synth.output, 3, 14000), 0.0);
    closeStation();
    const auto second = synthOpens->times[1];
    const auto third  = synthOpens->times[2];

    // A scan is repeated on the first 300 ms poll more than 4000 ms after the previous one began.
    // The first began as the station started, and settled the newly seen list for 800 ms before
    // its probe; the retries don't settle, so each opens the synth as soon after its start.
    EXPECT_GT (second - startTimeMs, 4000.0);
    EXPECT_LT (second - startTimeMs, 4000.0 + 700.0);
    EXPECT_GT (third - second, 4000.0);
    EXPECT_LT (third - second, 4000.0 + 700.0);
}

TEST_F (MainLoopScenario, AFootswitchIsFoundEvenWhileAnotherInputIsHeld)
{
    devices.addUnopenableInput ("Gig Performer Port");
    plugInFootswitch();
    startStation();

    EXPECT_TRUE (waitForState (StationState::Ready, 20000));
}

TEST_F (MainLoopScenario, TheOutcomeStaysUntilUnplugThenTheNextFootswitchIsSetUp)
{
    auto& fs = plugInFootswitch();
    startStation();
    ASSERT_TRUE (waitForState (StationState::Ready, 20000));

    // The outcome is held for as long as the footswitch stays plugged in; its ports are not.
    juce::Thread::sleep (1200);
    EXPECT_EQ (status().state, StationState::Ready);
    EXPECT_TRUE (devices.getOpenPorts().isEmpty());

    // Another device arriving meanwhile does not disturb it...
    const auto synth = devices.addSilentSynth ("Synth");
    juce::Thread::sleep (800);
    EXPECT_EQ (status().state, StationState::Ready);
    EXPECT_EQ (timesOpened (synth.output), 0);

    // ...and once the footswitch goes, the station is back within about 500 ms, with nothing open.
    fs.unplug();
    const auto unplugged = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 2000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - unplugged, 800.0);
    EXPECT_TRUE (waitUntil ([&] { return devices.getOpenPorts().isEmpty(); }, 1000));

    // The synth came while the outcome was on screen, so it is new to the next pass, which
    // probes it after the settle delay.
    EXPECT_GT (waitForOpenCount (synth.output, 1, 2000), 0.0);
}

TEST_F (MainLoopScenario, AfterAnUnplugTheOutputsThatStayedAreNotScannedAgain)
{
    const auto synth = devices.addSilentSynth ("Synth");
    auto& fs = plugInFootswitch();
    startStation();
    ASSERT_TRUE (waitForState (StationState::Ready, 20000));
    ASSERT_EQ (timesOpened (synth.output), 1);

    fs.unplug();
    ASSERT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 2000));
    juce::Thread::sleep (1500);
    EXPECT_EQ (timesOpened (synth.output), 1);
}

TEST_F (MainLoopScenario, AnUnplugIsSeenEvenWhenAnotherIdentifierEndsLikeTheFootswitchs)
{
    // ALSA names ports "client-port", so "20-0" is also the end of "120-0".
    auto& fs = plugInFootswitch();
    devices.addSilentOutput ("Other Device", "usb-" + fs.getOutputId());
    startStation();
    ASSERT_TRUE (waitForState (StationState::Ready, 20000));

    fs.unplug();
    EXPECT_TRUE (waitForStatus (StationState::Idle, plugInTitle, connectDetail, 2000));
    EXPECT_TRUE (waitUntil ([&] { return devices.getOpenPorts().isEmpty(); }, 1000));
}

//==============================================================================
struct CloseCase
{
    const char* name;
    double maxCloseMs;

    friend void PrintTo (const CloseCase& c, std::ostream* os)   { *os << c.name; }
};

class ClosingTheWindow : public MainLoopScenario,
                         public ::testing::WithParamInterface<CloseCase>
{
protected:
    void TearDown() override
    {
        EXPECT_LT (closeTime, GetParam().maxCloseMs);
        EXPECT_TRUE (devices.getOpenPorts().isEmpty()) << devices.getOpenPorts().joinIntoString (", ").toStdString();
    }

    double closeTime = 1.0e9;
};

TEST_P (ClosingTheWindow, StopsTheStationAndClosesEveryDevice)
{
    const juce::String when = GetParam().name;

    if (when == "DuringTheSettleDelay")
    {
        devices.addSilentSynth ("Synth");
        startStation();
        juce::Thread::sleep (100);
    }
    else if (when == "DuringDiscovery")
    {
        for (int i = 0; i < 5; ++i)
            devices.addSilentSynth ("Synth " + juce::String (i));

        startStation();
        ASSERT_TRUE (waitUntil ([&] { return devices.getOpenPorts().size() == 6; }, 3000));
    }
    else if (when == "DuringARead")
    {
        plugInFootswitch().leaveReadUnanswered (0);
        startStation();
        ASSERT_TRUE (waitUntil ([&] { return status().title == "Checking your footswitch..."; }, 5000));
    }
    else if (when == "DuringTheWrites")
    {
        plugInFootswitch().withholdAcknowledgement (3);
        startStation();
        ASSERT_TRUE (waitUntil ([&] { return JuceCompat::exactlyEqual (status().progress, 3.0f / 34.0f); }, 10000));
        juce::Thread::sleep (3100);   // into the pause before the second attempt
    }

    closeTime = closeStation();
}

INSTANTIATE_TEST_SUITE_P (MainLoopScenario, ClosingTheWindow, ::testing::Values (
    CloseCase { "DuringTheSettleDelay", 1500.0 },   // the 800 ms sleep is not cut short
    CloseCase { "DuringDiscovery",      700.0 },   // the wait ends at once, then one 300 ms poll
    CloseCase { "DuringARead",          400.0 },
    CloseCase { "DuringTheWrites",      1200.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (StationForcedStop, ADeviceCallThatNeverReturnsLeavesEveryDeviceAsItIs)
{
    const TemporaryAppDataFolder appData;
    ASSERT_TRUE (appData.isInEffect());

    // The devices outlive the test on purpose: the station's thread stays inside one of them.
    static auto* const devices = new SimulatedMidiDevices();
    static auto* const footswitch = new SimulatedFootswitch (*devices, "Brenvo FS-4");
    static std::atomic<bool> stuck { false };

    // The first read request never returns, and the thread cannot be cancelled while it spins.
    devices->setSendObserver ([] (const juce::MidiMessage& message)
    {
        if (message.getRawDataSize() > 3 && message.getRawData()[3] == 0x0d)
        {
            stuck = true;

            for (;;)
                stuck.store (true);
        }
    });

    auto station = std::make_unique<Station> (*devices);
    station->start();
    ASSERT_TRUE (waitUntil ([] { return stuck.load(); }, 20000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    station.reset();
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, Station::stopTimeoutMs - 50.0);

    // Closing them would have run into the stuck thread.
    EXPECT_TRUE (devices->isOpen (footswitch->getInputId (0)));
    EXPECT_TRUE (devices->isOpen (footswitch->getOutputId()));
}

TEST (StationForcedStop, WhatTheInputsStillDeliverAfterwardsReachesNothing)
{
    const TemporaryAppDataFolder appData;
    ASSERT_TRUE (appData.isInEffect());

    // The devices outlive the test on purpose: the station's thread stays inside one of them.
    static auto* const devices = new SimulatedMidiDevices();
    static auto* const footswitch = new SimulatedFootswitch (*devices, "Brenvo FS-4");
    static auto* const neverReleased = new std::mutex();
    static std::atomic<bool> stuck { false };

    // The first read request waits for good on a lock that this test holds. Taking a lock is
    // no point at which a thread can be cancelled, so the stopped station's thread stays there.
    neverReleased->lock();

    devices->setSendObserver ([] (const juce::MidiMessage& message)
    {
        if (message.getRawDataSize() > 3 && message.getRawData()[3] == 0x0d)
        {
            stuck = true;
            neverReleased->lock();
        }
    });

    auto station = std::make_unique<Station> (*devices);
    station->start();
    ASSERT_TRUE (waitUntil ([] { return stuck.load(); }, 20000));
    station.reset();

    // The footswitch's input stays open, as the stop left it, and its device goes on sending:
    // nothing may reach the station that is gone (which the sanitizer build shows as a use
    // after free).
    const juce::uint8 answer[] = { 0x00, 0x20, 0x33, 0x01, 0x7f };
    EXPECT_TRUE (devices->isOpen (footswitch->getInputId (0)));
    EXPECT_FALSE (devices->deliver (footswitch->getInputId (0), juce::MidiMessage::createSysExMessage (answer, (int) sizeof (answer))));
}
