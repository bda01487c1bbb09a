#pragma once

#include "SimulatedMidiDriver.h"

#include <limits>
#include <map>
#include <optional>
#include <set>

/**
    A footswitch plugged into simulated MIDI devices. It answers what the station sends to its
    output on one of its inputs, from its own driver thread, a short delay later:

    - the probe F0 00 32 45 00 00 00 40 7F F7 with a 24-byte SysEx beginning F0 00 32 45;
    - a read request (command 0D, byte 4 = 41) with a read reply (command 0D, byte 4 = 49)
      carrying the asked range of its 1858-byte setting memory;
    - a write (command 09) by storing its data and acknowledging it with F0 00 32 01 08 00 00 F7.

    Anything else, and any data message that is malformed (wrong layout, payload length or check
    byte, byte 4 not 49 for a single byte and 41 for a block, or a range beyond its memory), gets
    no answer and is kept among the rejected messages.

    Faults are switched on one at a time by the calls below. Programme steps are counted by
    acknowledged writes, so a write that arrives before the previous one was acknowledged is
    another attempt at the same step. A write left unacknowledged is lost: it is not stored.
    Unplugging keeps the memory and what was received; plugging in again starts counting read
    requests, steps and attempts afresh.
*/
class SimulatedFootswitch
{
public:
    using Bytes = std::vector<juce::uint8>;

    static constexpr int memorySize = 1858;
    static constexpr int forever = std::numeric_limits<int>::max();

    /** The kinds of answer that truncateAnswers and splitAnswers apply to. */
    enum Answers
    {
        probeAnswer = 1,
        readReplies = 2,
        writeAcks   = 4,
        allAnswers  = probeAnswer | readReplies | writeAcks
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
    /** Stores a write and returns true, unless this attempt at the current step goes unacknowledged. */
    bool acceptWrite (int address, const Bytes& data);
    Bytes readMemory (int address, int count) const;
    void sendAnswer (Bytes answer, int kind);
    void setPortsPlugged (bool plugged);

    SimulatedMidiDevices& devices;
    juce::String outputId;
    juce::StringArray inputIds;

    mutable juce::CriticalSection lock;   // guards everything below

    bool plugged = true;
    Bytes memory;
    std::vector<Bytes> received, rejected;

    double answerDelayMs = 2.0;
    int answerInput = 0;
    bool silentToProbe = false;
    bool echoRequests = false;
    std::set<int> unansweredReads, unansweredReadAddresses;
    std::map<int, int> withheldAcknowledgements;   // step -> attempts without one
    std::map<int, juce::uint8> readBackOverrides;
    int truncateLength = 0, truncateWhich = 0;
    int splitPieces = 1, splitWhich = 0;
    std::optional<juce::MidiMessage> splitBetween;
    int unplugAtWrite = 0;

    // Counted since it was last plugged in.
    int readsReceived = 0;
    int writesReceived = 0;
    int stepsAcknowledged = 0;
    int attemptsAtStep = 0;

    SimulatedMidiDriver driver { devices };

    JUCE_DECLARE_NON_COPYABLE (SimulatedFootswitch)
};
