// A footswitch that has just been plugged in may still be starting up and answer its first probe
// late. Wherever it is listed and whatever is plugged in beside it, it is found and set up
// without being plugged in again.

#include "ScenarioFixture.h"

#include <iostream>

class LateFootswitchScenario : public ScenarioFixture
{
protected:
    static constexpr int setupTimeoutMs = 30000;

    /** Starts the station with nothing plugged in but the silent devices named, and waits until
        its first scan has taken the list, probed them all and given every port back.
    */
    void startWith (const juce::StringArray& silentDevices)
    {
        for (auto& name : silentDevices)
            silent.push_back (devices.addSilentSynth (name));

        startStation();

        ASSERT_TRUE (waitUntil ([&]
        {
            if (devices.getInputListings() == 0)
                return false;

            for (auto& device : silent)
                if (timesOpened (device.output) < 1)
                    return false;

            return devices.getOpenPorts().isEmpty();
        }, 8000));
    }

    bool anySilentDeviceOpen() const
    {
        for (auto& device : silent)
            if (devices.isOpen (device.input) || devices.isOpen (device.output))
                return true;

        return false;
    }

    std::vector<SimulatedMidiDevices::PortPair> silent;
};

//==============================================================================
struct LateCase
{
    const char* name;
    double lateMs;            // how late it answers its first probe; 0 for at once
    int silentBefore;         // silent devices listed before it
    int silentAfter;          // and after it

    friend void PrintTo (const LateCase& c, std::ostream* os)   { *os << c.name; }
};

class LateFirstAnswer : public LateFootswitchScenario,
                        public ::testing::WithParamInterface<LateCase>
{
};

TEST_P (LateFirstAnswer, IsFoundAndSetUpWithinTenSecondsOfThePlugIn)
{
    const auto& c = GetParam();
    juce::StringArray before, after;

    for (int i = 0; i < c.silentBefore; ++i)
        before.add ("Midi Through Port-" + juce::String (i));

    startWith (before);

    // Plugged in while the station waits, with anything listed after it plugged in together.
    const auto pluggedIn = juce::Time::getMillisecondCounterHiRes();
    auto& fs = plugInFootswitch();

    if (c.lateMs > 0.0)
        fs.answerProbesLate (c.lateMs, 1);

    for (int i = 0; i < c.silentAfter; ++i)
        silent.push_back (devices.addSilentSynth ("Synth " + juce::String (i)));

    ASSERT_TRUE (waitUntil ([&] { return ! fs.getReceivedMessages().empty(); }, 5000));
    const auto firstProbe = juce::Time::getMillisecondCounterHiRes() - pluggedIn;

    ASSERT_TRUE (waitUntil ([&] { return status().state == StationState::Busy; }, 15000));
    const auto found = juce::Time::getMillisecondCounterHiRes() - pluggedIn;

    std::cout << "[ timing   ] " << c.name << ": first probe " << juce::roundToInt (firstProbe)
              << " ms, found " << juce::roundToInt (found) << " ms after the plug-in" << std::endl;

    // The first probe comes at the usual pace: the list polled, the settle delay, half a second
    // for each silent output before it.
    EXPECT_GE (firstProbe, 800.0 + 500.0 * c.silentBefore - 5.0);
    EXPECT_LT (firstProbe, 300.0 + 800.0 + 500.0 * c.silentBefore + 750.0);
    EXPECT_LT (found, 10000.0);

    // The outcome is shown a moment before it is logged.
    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= 2; }, setupTimeoutMs));
    EXPECT_EQ (status().state, StationState::Ready);
    EXPECT_EQ (logMessages().joinIntoString (" | "),
               "Found footswitch on output '" + footswitchName + "' | OK: programmed and verified");
    EXPECT_EQ (fs.getMemory(), ReferenceProgramme::finalMemory());
    EXPECT_FALSE (anySilentDeviceOpen());
}

INSTANTIATE_TEST_SUITE_P (LateFootswitchScenario, LateFirstAnswer, ::testing::Values (
    // The pace of a footswitch that answers at once.
    LateCase { "AtOnceAfterASilentOutput",             0.0,    1, 0 },
    // Listed last, its answer comes once the last wait is over and every port has been given back.
    LateCase { "LateAfterASilentOutput",               650.0,  1, 0 },
    LateCase { "AReplyTimeLateAfterASilentOutput",     3000.0, 1, 0 },
    LateCase { "LateAlone",                            650.0,  0, 0 },
    // Listed first, its answer comes during the next output's wait, or after it.
    LateCase { "LateBeforeASilentOutput",              650.0,  0, 1 },
    LateCase { "AlmostAReplyTimeLateBeforeASilentOutput", 2900.0, 0, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (LateFootswitchScenario, OneLateBesideAnotherIsSetUpOnceTheOtherGoes)
{
    // Two footswitches on a hub switched on together. The first listed answers its first probe
    // 1100 ms late; the second answers each probe 400 ms late, so that the first one's answer
    // comes while the second's is being confirmed.
    auto& first = plugInFootswitch ("Brenvo FS-4 MIDI 1");
    first.answerProbesLate (1100.0, 1);
    auto& second = plugInSecondFootswitch ("Brenvo FS-4 MIDI 2");
    second.answerProbesLate (400.0);
    startStation();

    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= 2; }, setupTimeoutMs));
    ASSERT_TRUE (waitForState (StationState::Ready, 2000));

    // Whichever was found first is set up; once it is unplugged, the other is.
    const bool firstWasFound = logMessages()[0].contains ("MIDI 1");
    auto& setUp = firstWasFound ? first : second;
    auto& waiting = firstWasFound ? second : first;
    const auto waitingName = firstWasFound ? "Brenvo FS-4 MIDI 2" : "Brenvo FS-4 MIDI 1";

    setUp.unplug();
    const auto unplugged = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= 3; }, 10000)) << logMessages().joinIntoString (" | ");
    std::cout << "[ timing   ] the other found " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - unplugged)
              << " ms after the one set up was unplugged" << std::endl;

    ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= 4; }, setupTimeoutMs)) << logMessages().joinIntoString (" | ");
    ASSERT_TRUE (waitForState (StationState::Ready, 2000));

    EXPECT_EQ (logMessages()[2], "Found footswitch on output '" + juce::String (waitingName) + "'");
    EXPECT_EQ (logMessages()[3], "OK: programmed and verified");
    EXPECT_EQ (waiting.getMemory(), ReferenceProgramme::finalMemory());
}

TEST_F (LateFootswitchScenario, ASilentOutputIsLookedAtOnceMoreAndNoMore)
{
    // What a device that never answers costs: a second probe once a late answer to the first
    // would have come, each time given back within 1.2 s of the probe.
    struct Opens
    {
        juce::CriticalSection lock;
        juce::Array<double> times;
    };

    const auto synth = devices.addSilentSynth ("Synth");
    const auto opens = std::make_shared<Opens>();

    devices.setOpenObserver ([opens, output = synth.output] (const juce::String& identifier)
    {
        if (identifier == output)
        {
            const juce::ScopedLock sl (opens->lock);
            opens->times.add (juce::Time::getMillisecondCounterHiRes());
        }
    });

    startStation();

    for (int look = 1; look <= 2; ++look)
    {
        ASSERT_TRUE (waitUntil ([&] { return timesOpened (synth.output) >= look; }, 6000));
        const auto opened = [&] { const juce::ScopedLock sl (opens->lock); return opens->times[look - 1]; }();

        ASSERT_TRUE (waitUntil ([&] { return ! devices.isOpen (synth.output) && ! devices.isOpen (synth.input); }, 3000));
        const auto givenBack = juce::Time::getMillisecondCounterHiRes() - opened;
        std::cout << "[ timing   ] look " << look << ": given back " << juce::roundToInt (givenBack)
                  << " ms after its open" << std::endl;
        EXPECT_LT (givenBack, 1200.0) << "look " << look;
    }

    juce::Thread::sleep (5000);
    EXPECT_EQ (status().detail, connectDetail);
    closeStation();

    const juce::ScopedLock sl (opens->lock);
    ASSERT_EQ (opens->times.size(), 2);
    EXPECT_GE (opens->times[1] - opens->times[0], 3000.0);
    EXPECT_LT (opens->times[1] - opens->times[0], 3000.0 + 300.0 + 400.0);
}
