#pragma once

#include "SimulatedFootswitchCore.h"
#include "SimulatedMidiDriver.h"

#include <optional>

/**
    A footswitch plugged into simulated MIDI devices, with an output and numInputs inputs. What
    the station sends to its output reaches its SimulatedFootswitchCore, which holds its memory,
    its faults and its records and decides what it answers (the probe, read requests and writes;
    see there). The answers arrive on one of its inputs, from its own driver thread, a short
    delay later.

    Faults are switched on one at a time by the calls below. Unplugging keeps the memory and
    what was received; plugging in again starts counting read requests, steps and attempts
    afresh.
*/
class SimulatedFootswitch
{
public:
    using Bytes = std::vector<juce::uint8>;

    static constexpr int memorySize = SimulatedFootswitchCore::memorySize;
    static constexpr int forever = SimulatedFootswitchCore::forever;

    /** The kinds of answer that truncateAnswers and splitAnswers apply to. */
    enum Answers
    {
        probeAnswer = SimulatedFootswitchCore::probeAnswer,
        readReplies = SimulatedFootswitchCore::readReplies,
        writeAcks   = SimulatedFootswitchCore::writeAcks,
        allAnswers  = SimulatedFootswitchCore::allAnswers
    };

    /** Plugs in a footswitch with an output and numInputs inputs, all named name; it answers on
        its first input. Its memory is all zeros.
    */
    SimulatedFootswitch (SimulatedMidiDevices& devices, const juce::String& name, int numInputs = 1);

    /** Unplugs it. */
    ~SimulatedFootswitch();

    juce::String getOutputId() const               { return outputId; }
    juce::String getInputId (int index = 0) const  { return inputIds[index]; }

    //==============================================================================
    // Its memory, records, behaviour and faults: the SimulatedFootswitchCore calls of the same
    // names (described there), made under the lock that its driver thread takes too.

    void setMemory (int address, const Bytes& values);
    Bytes getMemory() const;

    std::vector<Bytes> getReceivedMessages() const;
    std::vector<Bytes> getReceivedWrites() const;
    std::vector<Bytes> getRejectedMessages() const;

    void setAnswerDelayMs (double delayMs);
    void setSilentToProbe (bool silent);
    void answerProbesLate (double delayMs, int count = forever);
    void leaveReadUnanswered (int readNumber);
    void leaveReadUnansweredAt (int address);
    void withholdAcknowledgement (int step, int attempts = forever);
    void truncateAnswers (int length, int which = allAnswers);
    void splitAnswers (int pieces, int which = allAnswers,
                       const std::optional<juce::MidiMessage>& between = std::nullopt);
    void setEchoRequests (bool echo);
    void unplugOnWrite (int writeNumber);
    void overrideReadBack (int address, juce::uint8 value);

    /** Answers on another of its inputs. */
    void setAnswerInput (int inputIndex);

    //==============================================================================
    /** Its ports leave the lists; what is sent to it goes nowhere and nothing more is
        delivered, not even answers already on their way.
    */
    void unplug();
    void plugIn();
    bool isPlugged() const;

private:
    void receive (const juce::MidiMessage& message);
    void setPortsPlugged (bool plugged);

    SimulatedMidiDevices& devices;
    juce::String outputId;
    juce::StringArray inputIds;

    mutable juce::CriticalSection lock;   // guards everything below

    SimulatedFootswitchCore core;
    int answerInput = 0;

    SimulatedMidiDriver driver { devices };

    JUCE_DECLARE_NON_COPYABLE (SimulatedFootswitch)
};
