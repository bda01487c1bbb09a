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
    void setMemory (int address, const Bytes& values);
    Bytes getMemory() const;

    /** Every message that reached it while plugged in, in order. */
    std::vector<Bytes> getReceivedMessages() const;

    /** The received messages with command 09, attempts included. */
    std::vector<Bytes> getReceivedWrites() const;

    /** The received messages that it did not understand. */
    std::vector<Bytes> getRejectedMessages() const;

    //==============================================================================
    // Behaviour and faults.

    /** How long after a message it delivers its answer (2 ms unless changed). */
    void setAnswerDelayMs (double delayMs);

    /** Answers on another of its inputs. */
    void setAnswerInput (int inputIndex);

    void setSilentToProbe (bool silent);

    /** No answer to the read request with this number: 0 for the first one received, 1 for the
        second, and so on.
    */
    void leaveReadUnanswered (int readNumber);

    /** No answer to any read request that asks from this address. */
    void leaveReadUnansweredAt (int address);

    /** No acknowledgement for the first attempts at programme step (0-based); forever means
        none at all.
    */
    void withholdAcknowledgement (int step, int attempts = forever);

    /** Cuts answers short to length bytes: their first length - 1 bytes, then F7. */
    void truncateAnswers (int length, int which = allAnswers);

    /** Delivers answers in pieces of about equal size, optionally with another message between
        the pieces (a clock or a channel message, say).
    */
    void splitAnswers (int pieces, int which = allAnswers,
                       const std::optional<juce::MidiMessage>& between = std::nullopt);

    /** Sends every message it receives straight back, before any answer. */
    void setEchoRequests (bool echo);

    /** Unplugs itself when the writeNumber-th write arrives (1 for the first), storing that
        write but not acknowledging it. Happens once.
    */
    void unplugOnWrite (int writeNumber);

    /** Read replies show value at address, whatever the memory holds there. */
    void overrideReadBack (int address, juce::uint8 value);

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
