// A long run of plug-ins and unplugs against the simulated footswitch, each with a fault drawn
// from a seed, while other ports make noise: every outcome must match its fault, every cycle
// must leave one discovery line and one outcome line in the log and return to "Plug in your
// footswitch" within its time, and the run must give back every device, thread, file and byte.
//
// The cycles come from one seed and are cut into slices, each a test of its own, so that CTest
// runs them side by side. FOOTSWITCH_SOAK_SEED=<number> draws other cycles.

#include "NoiseSource.h"
#include "ProcessResources.h"
#include "SoakPlan.h"

#include "SimulatedFootswitch.h"
#include "TemporaryAppDataFolder.h"
#include "WaitUntil.h"

#include "engine/SetupLog.h"
#include "engine/Station.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
    using SoakPlan::Cycle;
    using SoakPlan::Fault;
    using SoakPlan::Outcome;

    constexpr int numCycles = 200;
    constexpr int numSlices = 8;
    constexpr int cyclesPerSlice = numCycles / numSlices;
    static_assert (numCycles % numSlices == 0, "slices of equal size");

    constexpr juce::int64 defaultSeed = 20261216;

    // The station gives back everything it holds after each cycle. The simulated world keeps
    // the ports of past footswitches, about 500 bytes a cycle; a leak of a reply or a status
    // per cycle would go well past this.
    constexpr std::size_t heapToleranceBytes = 16 * 1024 + cyclesPerSlice * 1024;

    constexpr double closeBoundMs = 1500.0;
    constexpr int idleBoundMs = 10000;

    const char* const plugInTitle   = "Plug in your footswitch";
    const char* const connectDetail = "Connect it to this unit with a USB cable. Setup starts automatically.";
    const char* const closeAppsDetail = "If it's already plugged in, close Brenvo Suite, Gig Performer and any "
                                        "other music apps, then wait a few seconds.";
    const char* const settingUpTitle = "Setting up your footswitch...";

    const SimulatedFootswitch::Bytes probe { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };

    juce::int64 soakSeed()
    {
        if (const char* text = std::getenv ("FOOTSWITCH_SOAK_SEED"))
            return juce::String (text).getLargeIntValue();

        return defaultSeed;
    }

    double now()   { return juce::Time::getMillisecondCounterHiRes(); }

    bool writesProgramme (Outcome outcome)
    {
        return outcome == Outcome::interrupted || outcome == Outcome::ready || outcome == Outcome::verifyFailed;
    }

    juce::String foundLine (const juce::String& name)
    {
        return "Found footswitch on output '" + name + "'";
    }

    std::string joined (const std::vector<std::string>& names)
    {
        std::string text;

        for (const auto& name : names)
            text += (text.empty() ? "" : ", ") + name;

        return text;
    }
}

//==============================================================================
class SoakSlice : public ::testing::TestWithParam<int>
{
protected:
    StationStatus status() const   { return station->getStatus(); }

    bool isIdleWithNothingOpen() const
    {
        const auto s = status();
        return s.state == StationState::Idle && s.title == plugInTitle && s.detail == connectDetail
                && devices.getOpenPorts().isEmpty();
    }

    /** The log's messages, without their time stamps. */
    juce::StringArray logMessages() const
    {
        juce::StringArray messages;

        for (auto& line : juce::StringArray::fromLines (SetupLog::getFile().loadFileAsString()))
            if (line.isNotEmpty())
                messages.add (line.substring (21));

        return messages;
    }

    juce::StringArray logMessagesFrom (int first) const
    {
        auto messages = logMessages();
        messages.removeRange (0, first);
        return messages;
    }

    static bool wasProbed (const SimulatedFootswitch& footswitch)
    {
        const auto received = footswitch.getReceivedMessages();
        return std::find (received.begin(), received.end(), probe) != received.end();
    }

    /** Plugs in a footswitch with the cycle's fault, follows the station until the outcome is
        logged, unplugs it and follows the station back to idle.
    */
    void runCycle (const Cycle& cycle)
    {
        SCOPED_TRACE (cycle.describe().toStdString());

        const auto start = now();
        const auto bound = cycle.timeBoundMs();
        const auto linesBefore = logMessages().size();
        const auto name = "Brenvo FS-4 MIDI 1 #" + juce::String (cycle.number);
        const auto expected = cycle.expectedOutcome();
        const auto texts = SoakPlan::textsOf (expected);

        // The fault is in place before the ports appear.
        SimulatedFootswitch footswitch (devices, name, cycle.numInputs());
        footswitch.unplug();
        cycle.apply (footswitch);

        if (cycle.fault == Fault::outputHeldElsewhere)
            devices.setOpenable (footswitch.getOutputId(), false);

        // A silent synth listed after the footswitch, in whose wait a late answer arrives.
        std::optional<SimulatedMidiDevices::PortPair> synth;

        if (cycle.fault == Fault::lateProbeAnswers && cycle.value == 1)
            synth = devices.addSilentSynth ("Synth #" + juce::String (cycle.number), false);

        juce::StringArray footswitchInputs;

        for (int i = 0; i < cycle.numInputs(); ++i)
            footswitchInputs.add (footswitch.getInputId (i));

        noise->aimAt (cycle.noiseOnOtherPorts ? noiseInputs : juce::StringArray(),
                      cycle.fault == Fault::strayMessages ? footswitchInputs : juce::StringArray());
        if (synth.has_value())
            setPlugged (*synth, true);

        footswitch.plugIn();

        if (cycle.fault == Fault::outputHeldElsewhere)
        {
            ASSERT_TRUE (waitUntil ([&] { return status().detail == closeAppsDetail; }, (int) bound));
            juce::Thread::sleep (SoakPlan::outputHeldMs);
            devices.setOpenable (footswitch.getOutputId(), true);
        }

        int linesExpected = 0;

        if (expected == Outcome::notFound)
        {
            // Probed, no answer, everything closed again; nothing is logged.
            ASSERT_TRUE (waitUntil ([&] { return wasProbed (footswitch); }, (int) bound));
            ASSERT_TRUE (waitUntil ([&] { return isIdleWithNothingOpen(); }, (int) bound));
        }
        else
        {
            linesExpected = 2;
            auto firstStep = cycle.interruptedStep(), lastStep = firstStep;

            if (cycle.fault == Fault::unplugDuringWrites)
            {
                const auto target = (float) cycle.parameter / 34.0f;

                ASSERT_TRUE (waitUntil ([&]
                {
                    const auto s = status();
                    return s.title == settingUpTitle && s.progress >= target;
                }, (int) bound));

                footswitch.unplug();

                // Nothing is delivered after the unplug, so the step shown now fails, or, if its
                // acknowledgement came just before, the next one.
                firstStep = juce::roundToInt (status().progress * 34.0f) + 1;
                lastStep = firstStep + 1;
            }

            if (cycle.fault == Fault::replugDuringWait)
            {
                ASSERT_TRUE (waitUntil ([&]
                {
                    const auto s = status();
                    return s.title == settingUpTitle && s.progress >= (float) cycle.parameter / 34.0f;
                }, (int) bound));

                footswitch.unplug();

                // Back under the same identifiers, it is not heard on the input opened before:
                // the step shown now fails, or, if its acknowledgement came just before, the next.
                firstStep = juce::roundToInt (status().progress * 34.0f) + 1;
                lastStep = firstStep + 1;

                juce::Thread::sleep (SoakPlan::pulledOutMs);
                footswitch.plugIn();
            }

            ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= linesBefore + 2; }, (int) bound))
                << "log: " << logMessagesFrom (linesBefore).joinIntoString (" | ");

            const auto lines = logMessagesFrom (linesBefore);
            EXPECT_EQ (lines[0], foundLine (name));

            if (expected == Outcome::interrupted)
            {
                const auto step = lines[1].fromFirstOccurrenceOf (texts.logText, false, false).upToFirstOccurrenceOf ("/", false, false);
                EXPECT_TRUE (lines[1].startsWith (texts.logText) && lines[1].endsWith ("/34")) << lines[1];
                EXPECT_GE (step.getIntValue(), firstStep) << lines[1];
                EXPECT_LE (step.getIntValue(), lastStep) << lines[1];
            }
            else
            {
                EXPECT_EQ (lines[1], texts.logText);
            }

            // While it stays plugged in, the outcome stays on screen.
            if (footswitch.isPlugged() && cycle.fault != Fault::replugDuringWait)
                expectOutcomeShown (texts);
        }

        std::unique_ptr<SimulatedFootswitch> second;

        if (const auto following = cycle.followingOutcome(); following != Outcome::notFound)
        {
            linesExpected = 4;
            auto followingName = name;

            if (cycle.fault == Fault::secondFootswitch)
            {
                // It waits until the first one goes.
                followingName = name + " B";
                second = std::make_unique<SimulatedFootswitch> (devices, followingName);
                juce::Thread::sleep (700);
                expectOutcomeShown (texts);
                EXPECT_FALSE (devices.wasEverOpened (second->getOutputId()));
                footswitch.unplug();
            }

            ASSERT_TRUE (waitUntil ([&] { return logMessages().size() >= linesBefore + 4; }, (int) bound))
                << "log: " << logMessagesFrom (linesBefore).joinIntoString (" | ");

            const auto lines = logMessagesFrom (linesBefore);
            EXPECT_EQ (lines[2], foundLine (followingName));
            EXPECT_EQ (lines[3], SoakPlan::textsOf (following).logText);
            expectOutcomeShown (SoakPlan::textsOf (following));
        }

        footswitch.unplug();

        if (second != nullptr)
            second->unplug();

        if (synth.has_value())
            setPlugged (*synth, false);

        EXPECT_TRUE (waitUntil ([&] { return isIdleWithNothingOpen(); }, idleBoundMs))
            << "status: " << status().title << " / " << status().detail
            << ", open: " << devices.getOpenPorts().joinIntoString (", ");

        const auto elapsed = now() - start;
        EXPECT_LT (elapsed, bound);

        // Nothing more reached the log meanwhile: one discovery line and one outcome line.
        EXPECT_EQ (logMessagesFrom (linesBefore).size(), linesExpected)
            << logMessagesFrom (linesBefore).joinIntoString (" | ");

        noise->aimAt ({}, {});
        devices.forgetHistory();
        longestCycleShare = juce::jmax (longestCycleShare, elapsed / bound);
    }

    void expectOutcomeShown (const SoakPlan::OutcomeTexts& texts) const
    {
        const auto s = status();
        EXPECT_EQ (s.state, texts.state);
        EXPECT_EQ (s.title, texts.title);
        EXPECT_EQ (s.progress, -1.0f);
    }

    void setPlugged (const SimulatedMidiDevices::PortPair& ports, bool plugged)
    {
        devices.setPlugged (ports.input, plugged);
        devices.setPlugged (ports.output, plugged);
    }

    /** Closes the window, as it were, while the programme is being written. */
    void closeDuringSetup (int step)
    {
        SCOPED_TRACE ("closing the window at step " + std::to_string (step));

        const auto linesBefore = logMessages().size();
        const juce::String name = "Brenvo FS-4 MIDI 1 #closing";

        SimulatedFootswitch footswitch (devices, name);
        footswitch.unplug();
        footswitch.setAnswerDelayMs (15.0);
        footswitch.plugIn();

        ASSERT_TRUE (waitUntil ([&]
        {
            const auto s = status();
            return s.title == settingUpTitle && s.progress >= (float) step / 34.0f;
        }, 15000));

        const auto start = now();
        station.reset();
        EXPECT_LT (now() - start, closeBoundMs);
        EXPECT_TRUE (devices.getOpenPorts().isEmpty()) << devices.getOpenPorts().joinIntoString (", ");

        // The write or the read-back that the stop cut short is the outcome, logged once.
        const auto lines = logMessagesFrom (linesBefore);
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString (" | ");
        EXPECT_EQ (lines[0], foundLine (name));
        EXPECT_TRUE (lines[1].startsWith ("FAILED: no OK after write ") || lines[1] == "FAILED: read-back did not match")
            << lines[1];
    }

    TemporaryAppDataFolder appData;
    SimulatedMidiDevices devices;
    std::unique_ptr<NoiseSource> noise;
    std::unique_ptr<Station> station;
    juce::StringArray noiseInputs;
    double longestCycleShare = 0;   // as a fraction of the cycle's bound
};

TEST_P (SoakSlice, EveryCycleEndsAsItsFaultDecidesAndNothingIsLeftBehind)
{
    const auto seed = soakSeed();
    const auto slice = GetParam();
    const auto plan = SoakPlan::make (seed, numCycles);

    std::cout << "soak seed " << seed << ", slice " << slice << ": cycles " << slice * cyclesPerSlice
              << " to " << (slice + 1) * cyclesPerSlice - 1 << " of " << numCycles << std::endl;

    ProcessResources::startRuntimeThreads();
    const auto threadsBefore = ProcessResources::threadIds();
    const auto filesBefore = ProcessResources::numOpenFiles();

    // The computer's other MIDI ports: two that make noise, and the system's synthesizer, which
    // must never be opened.
    devices.addWavetableSynth();
    noiseInputs.add (devices.addInput ("Keyboard"));
    noiseInputs.add (devices.addInput ("Drum Pad"));

    noise = std::make_unique<NoiseSource> (devices, seed + slice);
    station = std::make_unique<Station> (devices);
    station->start();

    std::size_t heapAfterFirstWrite = 0;
    std::map<Fault, int> faultsRun;

    for (int i = slice * cyclesPerSlice; i < (slice + 1) * cyclesPerSlice; ++i)
    {
        runCycle (plan[(size_t) i]);
        ++faultsRun[plan[(size_t) i].fault];

        if (HasFatalFailure())
            return;

        // What is built once is built by the first cycle that writes the programme.
        if (heapAfterFirstWrite == 0 && writesProgramme (plan[(size_t) i].expectedOutcome()))
            heapAfterFirstWrite = ProcessResources::heapBytesInUse();
    }

    ASSERT_NE (heapAfterFirstWrite, 0u) << "no cycle of this slice wrote the programme";
    const auto heapAfterLastCycle = ProcessResources::heapBytesInUse();
    EXPECT_LT (heapAfterLastCycle, heapAfterFirstWrite + heapToleranceBytes)
        << "heap in use grew from " << heapAfterFirstWrite << " to " << heapAfterLastCycle << " bytes";

    closeDuringSetup (juce::Random (seed + slice).nextInt (34));
    noise.reset();

    // No thread started since is left running. Threads may take a moment to go once they have
    // been told to end; one that was running before may end meanwhile, and that is no leak.
    EXPECT_TRUE (waitUntil ([&] { return ProcessResources::threadsStartedSince (threadsBefore).empty(); }, 2000))
        << "left running: " << joined (ProcessResources::threadsStartedSince (threadsBefore));
    EXPECT_EQ (ProcessResources::numOpenFiles(), filesBefore);
    EXPECT_TRUE (devices.getOpenPorts().isEmpty());

    std::cout << "soak slice " << slice << ": " << cyclesPerSlice << " cycles, heap "
              << heapAfterFirstWrite << " -> " << heapAfterLastCycle << " bytes, resident "
              << ProcessResources::residentBytes() / 1024 << " KiB, slowest cycle at "
              << juce::roundToInt (longestCycleShare * 100.0) << "% of its bound; faults:";

    for (const auto& [fault, count] : faultsRun)
        std::cout << " " << SoakPlan::nameOf (fault) << " " << count;

    std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Soak, SoakSlice, ::testing::Range (0, numSlices));
