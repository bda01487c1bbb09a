// Finding the footswitch among the computer's MIDI ports by its answer to the probe.

#include "SimulatedFootswitch.h"
#include "StationTestAccess.h"
#include "TemporaryAppDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    const Bytes probe { 0xf0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7f, 0xf7 };

    double now()   { return juce::Time::getMillisecondCounterHiRes(); }
}

class DiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Discovery logs what it found; that must never reach a real user's log.
        ASSERT_TRUE (appData.isInEffect());
    }

    juce::File logFile() const
    {
        return appData.getRoot().getChildFile (".config/Brenvo/FootswitchSetup.log");
    }

    /** Finds the footswitch and checks that exactly its two ports are left open. */
    void expectFound (const SimulatedFootswitch& footswitch, int answeringInput = 0)
    {
        ASSERT_TRUE (StationTestAccess::findFootswitch (station));
        EXPECT_EQ (StationTestAccess::footswitchOutputId (station), footswitch.getOutputId());
        EXPECT_EQ (StationTestAccess::footswitchInputId (station), footswitch.getInputId (answeringInput));
        EXPECT_EQ (StationTestAccess::openInputIds (station), juce::StringArray (footswitch.getInputId (answeringInput)));
        EXPECT_TRUE (StationTestAccess::hasOutput (station));
        EXPECT_EQ (devices.getOpenPorts(), juce::StringArray (footswitch.getInputId (answeringInput), footswitch.getOutputId()));
    }

    void expectNothingFound()
    {
        EXPECT_FALSE (StationTestAccess::findFootswitch (station));
        EXPECT_TRUE (devices.getOpenPorts().isEmpty());
        EXPECT_TRUE (StationTestAccess::openInputIds (station).isEmpty());
        EXPECT_FALSE (StationTestAccess::hasOutput (station));
        EXPECT_TRUE (StationTestAccess::footswitchOutputId (station).isEmpty());
    }

    TemporaryAppDataFolder appData;
    SimulatedMidiDevices devices;
    Station station { devices };
};

TEST_F (DiscoveryTest, FindsTheFootswitchAmongOtherPortsAndClosesTheRest)
{
    const auto before = devices.addSilentSynth ("USB Synth");
    devices.addWavetableSynth();
    const auto busy = devices.addUnopenableInput ("Held Elsewhere");
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    const auto after = devices.addSilentSynth ("Drum Machine");

    expectFound (footswitch);
    EXPECT_TRUE (StationTestAccess::portOpenFailed (station));

    // Every input was opened to listen for the answer; the probe went out one output at a time,
    // exactly as the footswitch expects it, and stopped at the first output that answered it
    // twice: once, and once more to confirm that the answer was its own.
    EXPECT_TRUE (devices.wasEverOpened (before.input));
    EXPECT_TRUE (devices.wasEverOpened (after.input));
    EXPECT_FALSE (devices.wasEverOpened (busy));
    EXPECT_EQ (devices.getMessagesSentTo (before.output), std::vector<Bytes> { probe });
    EXPECT_EQ (footswitch.getReceivedMessages(), (std::vector<Bytes> { probe, probe }));
    EXPECT_FALSE (devices.wasEverOpened (after.output));
}

TEST_F (DiscoveryTest, KeepsTheInputThatCarriedTheAnswer)
{
    devices.addSilentSynth ("USB Synth");
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4", 2);
    footswitch.setAnswerInput (1);

    expectFound (footswitch, 1);
    EXPECT_TRUE (devices.wasEverOpened (footswitch.getInputId (0)));
}

TEST_F (DiscoveryTest, LogsTheNameOfTheOutputThatAnswered)
{
    // A name beyond ASCII, as a localised driver may report it: "Brenvo Pédale €".
    const juce::String name (juce::CharPointer_UTF8 ("Brenvo P\xc3\xa9" "dale \xe2\x82\xac"));
    SimulatedFootswitch footswitch (devices, name);

    expectFound (footswitch);

    juce::MemoryBlock content;
    ASSERT_TRUE (logFile().loadFileAsData (content));
    const auto text = content.toString();

    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 1);
    EXPECT_TRUE (text.endsWith ("  Found footswitch on output '" + name + "'\r\n")) << text;

    const std::string bytes (static_cast<const char*> (content.getData()), content.getSize());
    EXPECT_NE (bytes.find ("output 'Brenvo P\xc3\xa9" "dale \xe2\x82\xac'\r\n"), std::string::npos);
    EXPECT_FALSE (text.contains (footswitch.getOutputId())) << "the identifier is not the name";
}

TEST_F (DiscoveryTest, NeverOpensTheSystemSynthesiserWhateverTheLetterCase)
{
    const char* const names[] = { "Microsoft GS Wavetable Synth", "MICROSOFT GS WAVETABLE SYNTH",
                                  "microsoft gs wavetable synth", "Microsoft GS Wavetable SW Synth",
                                  "2- Microsoft GS Wavetable Synth", "mIcRoSoFt gS" };

    std::vector<juce::String> ids;

    for (auto* name : names)
        ids.push_back (devices.addWavetableSynth (name));

    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    expectFound (footswitch);

    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_FALSE (devices.wasEverOpened (ids[i])) << names[i];
}

TEST_F (DiscoveryTest, ProbesOtherOutputsWhoseNamesOnlyLookAlike)
{
    const juce::StringArray lookalikes (devices.addSilentSynth ("Microsoft MIDI Mapper").output,
                                        devices.addSilentSynth ("Microsoft G S Synth").output);
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");

    expectFound (footswitch);

    for (auto& id : lookalikes)
        EXPECT_EQ (devices.getMessagesSentTo (id), std::vector<Bytes> { probe });
}

TEST_F (DiscoveryTest, TheFirstFootswitchInListOrderWins)
{
    SimulatedFootswitch first (devices, "Brenvo FS-4");
    SimulatedFootswitch second (devices, "Brenvo FS-4");

    expectFound (first);
    EXPECT_FALSE (devices.wasEverOpened (second.getOutputId()));
    EXPECT_TRUE (second.getReceivedMessages().empty());
}

TEST_F (DiscoveryTest, ReportsAPortThatCannotBeOpenedAndRecomputesItEachTime)
{
    const auto busyInput = devices.addUnopenableInput ("Held Elsewhere");
    const auto busyOutput = devices.addUnopenableOutput ("Held Output");
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");

    expectFound (footswitch);
    EXPECT_TRUE (StationTestAccess::portOpenFailed (station));

    devices.setPlugged (busyInput, false);
    expectFound (footswitch);
    EXPECT_TRUE (StationTestAccess::portOpenFailed (station)) << "an output held elsewhere may be the footswitch's";

    devices.setPlugged (busyOutput, false);
    expectFound (footswitch);
    EXPECT_FALSE (StationTestAccess::portOpenFailed (station));
}

TEST_F (DiscoveryTest, AFootswitchWhoseOutputIsHeldElsewhereIsFoundOnceItIsLetGo)
{
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    devices.setOpenable (footswitch.getOutputId(), false);

    expectNothingFound();
    EXPECT_TRUE (StationTestAccess::portOpenFailed (station));

    devices.setOpenable (footswitch.getOutputId(), true);
    expectFound (footswitch);
    EXPECT_FALSE (StationTestAccess::portOpenFailed (station));
}

TEST_F (DiscoveryTest, SilentOutputsCostHalfASecondEachAndNothingMore)
{
    std::vector<SimulatedMidiDevices::PortPair> synths;

    for (auto* name : { "Synth A", "Synth B", "Synth C" })
        synths.push_back (devices.addSilentSynth (name));

    // With no answer at all the scan ends with the last output's wait, and the inputs are
    // given back to whatever else wants them.
    const auto start = now();
    expectNothingFound();
    const auto elapsed = now() - start;

    EXPECT_GE (elapsed, 3 * 500.0 - 5.0);
    EXPECT_LT (elapsed, 3 * 500.0 + 400.0);

    for (auto& synth : synths)
    {
        EXPECT_EQ (devices.getMessagesSentTo (synth.output), std::vector<Bytes> { probe });
        EXPECT_TRUE (devices.wasEverOpened (synth.input));
    }

    EXPECT_FALSE (logFile().exists()) << "nothing found, nothing logged";
}

TEST_F (DiscoveryTest, AFootswitchBehindTwoSilentOutputsIsFoundAfterAboutOneSecond)
{
    devices.addSilentSynth ("Synth A");
    devices.addSilentSynth ("Synth B");
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");

    const auto start = now();
    expectFound (footswitch);
    const auto elapsed = now() - start;

    EXPECT_GE (elapsed, 2 * 500.0 - 5.0);
    EXPECT_LT (elapsed, 2 * 500.0 + 600.0);
}

TEST_F (DiscoveryTest, ASecondLookProbesTheNewSilentOutputsOnceAndNotWhileAPortIsHeld)
{
    const auto synth = devices.addSilentSynth ("Synth");
    devices.addWavetableSynth();
    expectNothingFound();

    const auto later = devices.addSilentSynth ("Later Synth");
    expectNothingFound();

    // Due once a late answer to the last probe would have come.
    const auto scanEnded = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (StationTestAccess::isSecondLookDue (station, scanEnded));
    EXPECT_TRUE (StationTestAccess::isSecondLookDue (station, scanEnded + 3000));

    // Of the last scan's outputs only the one it saw first is probed again, and only once.
    EXPECT_FALSE (StationTestAccess::lookAgain (station));
    EXPECT_TRUE (devices.getOpenPorts().isEmpty());
    EXPECT_EQ (devices.getMessagesSentTo (synth.output).size(), 2u);
    EXPECT_EQ (devices.getMessagesSentTo (later.output).size(), 2u);
    EXPECT_FALSE (StationTestAccess::isSecondLookDue (station, scanEnded + 10000));

    // While a port is held by another program, the retries look at every output anyway.
    devices.addSilentSynth ("Another Synth");
    devices.addUnopenableInput ("Held Port");
    expectNothingFound();
    EXPECT_TRUE (StationTestAccess::portOpenFailed (station));
    EXPECT_FALSE (StationTestAccess::isSecondLookDue (station, juce::Time::getMillisecondCounter() + 10000));
}

TEST_F (DiscoveryTest, WithNoPortsAtAllNothingIsFound)
{
    expectNothingFound();
    EXPECT_FALSE (StationTestAccess::portOpenFailed (station));
}

//==============================================================================
struct AnswerShape
{
    const char* name;
    std::function<void (SimulatedFootswitch&)> apply;
    bool found;

    friend void PrintTo (const AnswerShape& shape, std::ostream* os)   { *os << shape.name; }
};

class DiscoveryAnswerTest : public DiscoveryTest,
                            public ::testing::WithParamInterface<AnswerShape>
{
};

TEST_P (DiscoveryAnswerTest, FindsTheFootswitchOnlyByAWholeAnswer)
{
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    GetParam().apply (footswitch);

    if (GetParam().found)
        expectFound (footswitch);
    else
        expectNothingFound();
}

INSTANTIATE_TEST_SUITE_P (Shapes, DiscoveryAnswerTest, ::testing::Values (
    AnswerShape { "Whole",             [] (auto&) {},                                                    true },
    AnswerShape { "InTwoPieces",       [] (auto& f) { f.splitAnswers (2); },                             true },
    AnswerShape { "InPiecesWithClock", [] (auto& f) { f.splitAnswers (4, SimulatedFootswitch::allAnswers,
                                                                      juce::MidiMessage::midiClock()); }, true },
    AnswerShape { "InPiecesWithNote",  [] (auto& f) { f.splitAnswers (3, SimulatedFootswitch::allAnswers,
                                                                      juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)); }, false },
    AnswerShape { "Of20Bytes",         [] (auto& f) { f.truncateAnswers (20); },                         true },
    AnswerShape { "Of19Bytes",         [] (auto& f) { f.truncateAnswers (19); },                         false },
    AnswerShape { "AfterAnEcho",       [] (auto& f) { f.setEchoRequests (true); },                       true },
    AnswerShape { "OnlyAnEcho",        [] (auto& f) { f.setEchoRequests (true); f.setSilentToProbe (true); }, false },
    AnswerShape { "Late",              [] (auto& f) { f.setAnswerDelayMs (650); },                       false },
    AnswerShape { "LaterThanAReply",   [] (auto& f) { f.setAnswerDelayMs (3300); },                      false },
    AnswerShape { "Silent",            [] (auto& f) { f.setSilentToProbe (true); },                      false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct LateAnswerCase
{
    const char* name;
    int lateAnswers;           // how many probes the footswitch answers after 650 ms
    bool synthFirst;           // a silent synth listed before the footswitch, else after it
    bool found;
    size_t probesToSynth;

    friend void PrintTo (const LateAnswerCase& c, std::ostream* os)   { *os << c.name; }
};

class DiscoveryLateAnswerTest : public DiscoveryTest,
                                public ::testing::WithParamInterface<LateAnswerCase>
{
};

TEST_P (DiscoveryLateAnswerTest, ALateAnswerIsNeverCreditedToAnotherOutput)
{
    const auto& c = GetParam();
    SimulatedMidiDevices::PortPair synth;

    if (c.synthFirst)
        synth = devices.addSilentSynth ("Synth");

    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    footswitch.answerProbesLate (650.0, c.lateAnswers);

    if (! c.synthFirst)
        synth = devices.addSilentSynth ("Synth");

    if (c.found)
        expectFound (footswitch);
    else
        expectNothingFound();

    EXPECT_EQ (devices.getMessagesSentTo (synth.output).size(), c.probesToSynth);
    EXPECT_FALSE (devices.isOpen (synth.output));
    EXPECT_FALSE (logFile().loadFileAsString().contains ("'Synth'"));
}

INSTANTIATE_TEST_SUITE_P (Discovery, DiscoveryLateAnswerTest, ::testing::Values (
    // The answer comes during the synth's wait. The synth, probed alone to confirm it, stays
    // silent; the second round probes it once more, as the output during whose wait the answer
    // came, then the footswitch, probed half a second before it.
    LateAnswerCase { "AlwaysLateBeforeASynth",     SimulatedFootswitch::forever, false, true,  3 },
    LateAnswerCase { "LateOnlyOnceBeforeASynth",   1,                            false, true,  3 },
    // The answer comes after the last output's wait, when the scan is over.
    LateAnswerCase { "AlwaysLateAfterASynth",      SimulatedFootswitch::forever, true,  false, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (DiscoveryTest, AnAnswerThatComesLateInTheSecondRoundIsNotCreditedToTheOutputProbedThen)
{
    // A answers 650 ms late, during the synth's wait; the synth's confirmation fails. B, listed
    // after the synth and probed once that confirmation is over, answers as late: its answer
    // must not come while the synth is probed alone again.
    SimulatedFootswitch a (devices, "Brenvo FS-4 A");
    a.answerProbesLate (650.0);
    const auto synth = devices.addSilentSynth ("Synth");
    SimulatedFootswitch b (devices, "Brenvo FS-4 B");
    b.answerProbesLate (650.0);

    expectFound (a);
    EXPECT_FALSE (logFile().loadFileAsString().contains ("'Synth'"));

    // B answered, too late to be told apart from the others: it is not counted as looked at,
    // so that once A is unplugged the list differs and B is probed again.
    EXPECT_FALSE (StationTestAccess::lookedAtOutputs (station).contains (b.getOutputId()));
    EXPECT_TRUE (StationTestAccess::lookedAtOutputs (station).contains (a.getOutputId()));
}

TEST_F (DiscoveryTest, AnAnswerThatArrivesBetweenTwoOutputsIsNotLost)
{
    // Opening an output takes a while, as on Windows, where a reset, a close, a fresh list and
    // an open come between two outputs. The footswitch's first answer arrives just then.
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    footswitch.answerProbesLate (600.0, 1);
    const auto synth = devices.addSilentSynth ("Synth");

    devices.setOpenObserver ([&] (const juce::String& id)
    {
        if (id == synth.output)
            juce::Thread::sleep (300);
    });

    expectFound (footswitch);

    // Seen in the synth's wait, the answer made the synth confirm it, in vain; the footswitch,
    // probed before the answer came, was probed again alone.
    EXPECT_EQ (devices.getMessagesSentTo (synth.output).size(), 2u);
    EXPECT_EQ (footswitch.getReceivedMessages().size(), 2u);
}

TEST_F (DiscoveryTest, AFootswitchPulledOutDuringItsConfirmationIsProbedFirstOnceBack)
{
    std::vector<SimulatedMidiDevices::PortPair> synths;

    for (auto* name : { "Synth A", "Synth B", "Synth C", "Synth D" })
        synths.push_back (devices.addSilentSynth (name));

    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");

    // Pulled out as its confirming probe goes out, back a second later.
    std::atomic<int> probesSent { 0 };
    std::thread plugger;

    devices.setSendObserver ([&] (const juce::MidiMessage&)
    {
        if (++probesSent == 6)
        {
            footswitch.unplug();
            plugger = std::thread ([&] { juce::Thread::sleep (1000); footswitch.plugIn(); });
        }
    });

    const auto start = now();
    expectFound (footswitch);
    const auto elapsed = now() - start;
    plugger.join();

    // Four silent outputs, the confirmation's whole reply time, then the footswitch first.
    EXPECT_GE (elapsed, 4 * 500.0 + 3000.0 - 5.0);
    EXPECT_LT (elapsed, 4 * 500.0 + 3000.0 + 600.0);

    for (auto& synth : synths)
        EXPECT_EQ (devices.getMessagesSentTo (synth.output).size(), 1u);
}

TEST_F (DiscoveryTest, APortThatVanishesBeforeItsOpenIsNotTakenForOneHeldElsewhere)
{
    const auto inputLeaves = devices.addSilentSynth ("Synth A").input;
    const auto outputLeaves = devices.addSilentSynth ("Synth B").output;
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");

    // Each is unplugged just as the station, having listed it, goes to open it.
    devices.setOpenObserver ([&] (const juce::String& opening)
    {
        if (opening == inputLeaves || opening == outputLeaves)
            devices.setPlugged (opening, false);
    });

    expectFound (footswitch);
    EXPECT_FALSE (StationTestAccess::portOpenFailed (station));
    EXPECT_FALSE (devices.wasEverOpened (inputLeaves));
    EXPECT_FALSE (devices.wasEverOpened (outputLeaves));
}

//==============================================================================
TEST_F (DiscoveryTest, SendsTheProbeWhole)
{
    SimulatedFootswitch footswitch (devices, "Brenvo FS-4");
    expectFound (footswitch);

    EXPECT_FALSE (StationTestAccess::sendMessage (station, "f0")) << "fewer than two bytes";
    EXPECT_TRUE (StationTestAccess::sendMessage (station, "f0 7e 01 f7"));

    const auto sent = devices.getMessagesSentTo (footswitch.getOutputId());
    EXPECT_EQ (sent, (std::vector<Bytes> { probe, probe, { 0xf0, 0x7e, 0x01, 0xf7 } }));
}

TEST_F (DiscoveryTest, AStopRequestEndsDiscoveryBeforeTheNextOutput)
{
    std::vector<SimulatedMidiDevices::PortPair> synths;

    for (auto* name : { "Synth A", "Synth B", "Synth C" })
        synths.push_back (devices.addSilentSynth (name));

    std::thread stopper ([this]
    {
        juce::Thread::sleep (200);
        station.signalThreadShouldExit();
    });

    const auto start = now();
    EXPECT_FALSE (StationTestAccess::findFootswitch (station));
    const auto elapsed = now() - start;
    stopper.join();

    EXPECT_LT (elapsed, 200.0 + 50.0 + 150.0);
    EXPECT_FALSE (devices.wasEverOpened (synths[1].output));
    EXPECT_FALSE (devices.wasEverOpened (synths[2].output));
}

TEST_F (DiscoveryTest, WhatAnInterruptedDiscoveryLeavesOpenIsClosedWithTheStation)
{
    SimulatedMidiDevices ownDevices;
    SimulatedFootswitch footswitch (ownDevices, "Brenvo FS-4");
    const auto synth = ownDevices.addSilentSynth ("USB Synth");

    {
        Station stopping (ownDevices);
        stopping.signalThreadShouldExit();

        EXPECT_FALSE (StationTestAccess::findFootswitch (stopping));
        EXPECT_FALSE (ownDevices.wasEverOpened (footswitch.getOutputId()));
        EXPECT_EQ (ownDevices.getOpenPorts(), juce::StringArray (footswitch.getInputId(), synth.input));
    }

    EXPECT_TRUE (ownDevices.getOpenPorts().isEmpty());
}

TEST_F (DiscoveryTest, StopsEveryInputBeforeClosingAny)
{
    const juce::StringArray inputs (devices.addSilentSynth ("Synth A").input,
                                    devices.addSilentSynth ("Synth B").input,
                                    devices.addInput ("Keyboard"));
    expectNothingFound();

    const auto events = devices.getPortEvents();
    int lastStop = -1, firstClose = events.size();

    for (auto& id : inputs)
    {
        lastStop = juce::jmax (lastStop, events.indexOf ("stop " + id));
        firstClose = juce::jmin (firstClose, events.indexOf ("close " + id));
    }

    EXPECT_LT (lastStop, firstClose) << events.joinIntoString (", ");
}
