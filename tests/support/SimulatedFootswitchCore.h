#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

/**
    What a simulated footswitch does, apart from how messages reach it: its setting memory, its
    answers, its faults and its records. It is handed each whole message that reaches the
    footswitch and says what to send back, and when. SimulatedFootswitch puts it behind
    simulated MIDI devices, the ALSA footswitch of the end-to-end tests behind a real sequencer
    port.

    It answers:
    - the probe F0 00 32 45 00 00 00 40 7F F7 with a 24-byte SysEx beginning F0 00 32 45;
    - a read request (command 0D, byte 4 = 41) with a read reply (command 0D, byte 4 = 49)
      carrying the asked range of its 1858-byte setting memory;
    - a write (command 09) by storing its data and acknowledging it with F0 00 32 01 08 00 00 F7.

    Anything else, and any data message that is malformed (wrong layout, payload length or check
    byte, byte 4 not 49 for a single byte and 41 for a block, or a range beyond its memory), gets
    no answer and is kept among the rejected messages.

    Programme steps are counted by acknowledged writes, so a write that arrives before the
    previous one was acknowledged is another attempt at the same step. A write left
    unacknowledged is lost: it is not stored. Unplugging keeps the memory and what was received;
    plugging in again starts counting read requests, steps and attempts afresh.

    It takes no lock: its owner makes sure that one call runs at a time.
*/
class SimulatedFootswitchCore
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

    /** A message to send, delayMs after the message that it answers arrived. */
    struct Answer
    {
        Bytes bytes;
        double delayMs = 0;
    };

    struct Response
    {
        std::vector<Answer> answers;   // in the order they are to be sent
        bool unplug = false;           // it unplugs itself now
    };

    /** Plugged in, its memory all zeros. */
    SimulatedFootswitchCore();

    /** A message that reached it: what it sends back, and whether it unplugs itself. While
        unplugged it neither answers nor records anything.
    */
    Response receive (const Bytes& message);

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

    /** How long after a message it sends its answer (2 ms unless changed). */
    void setAnswerDelayMs (double delayMs);

    void setSilentToProbe (bool silent);

    /** Answers the first count probes after it was plugged in delayMs after they arrive, as a
        footswitch still busy after power-up does; forever means every probe.
    */
    void answerProbesLate (double delayMs, int count = forever);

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

    /** Sends answers in pieces of about equal size, optionally with another message between
        the pieces (a clock or a channel message, say).
    */
    void splitAnswers (int pieces, int which = allAnswers, const std::optional<Bytes>& between = std::nullopt);

    /** Sends every message it receives straight back, before any answer. */
    void setEchoRequests (bool echo);

    /** Unplugs itself when the writeNumber-th write arrives (1 for the first), storing that
        write but not acknowledging it. Happens once.
    */
    void unplugOnWrite (int writeNumber);

    /** Read replies show value at address, whatever the memory holds there. */
    void overrideReadBack (int address, juce::uint8 value);

    //==============================================================================
    void unplug();
    void plugIn();
    bool isPlugged() const;

private:
    /** Stores a write and returns true, unless this attempt at the current step goes unacknowledged. */
    bool acceptWrite (int address, const Bytes& data);
    Bytes readMemory (int address, int count) const;
    void addAnswer (Response& response, Bytes answer, int kind, double delayMs) const;

    bool plugged = true;
    Bytes memory;
    std::vector<Bytes> received, rejected;

    double answerDelayMs = 2.0;
    bool silentToProbe = false;
    double lateProbeDelayMs = 0;
    int lateProbes = 0;
    bool echoRequests = false;
    std::set<int> unansweredReads, unansweredReadAddresses;
    std::map<int, int> withheldAcknowledgements;   // step -> attempts without one
    std::map<int, juce::uint8> readBackOverrides;
    int truncateLength = 0, truncateWhich = 0;
    int splitPieces = 1, splitWhich = 0;
    std::optional<Bytes> splitBetween;
    int unplugAtWrite = 0;

    // Counted since it was last plugged in.
    int probesReceived = 0;
    int readsReceived = 0;
    int writesReceived = 0;
    int stepsAcknowledged = 0;
    int attemptsAtStep = 0;
};
