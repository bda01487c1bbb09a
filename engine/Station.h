#pragma once

#include "HexText.h"
#include "midi/MidiDevices.h"
#include "StationStatus.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

/**
    The footswitch engine: a thread that finds a plugged-in footswitch among the MIDI ports,
    checks its settings, programs and verifies it when needed, and waits for it to be unplugged.

    The screen only ever reads the published status through getStatus. The station alone opens
    and closes MIDI devices, changes the status and writes the log.
*/
class Station final : public juce::Thread,
                      public MidiDevices::Receiver
{
public:
    /** A station on the computer's real MIDI devices. */
    Station();

    /** A station on the given devices, which must outlive it. */
    explicit Station (MidiDevices& devicesToUse);

    /** Stops the thread (waiting up to 4 s), then closes every device. */
    ~Station() override;

    //==============================================================================
    StationStatus getStatus() const;

    /** Starts the thread unless it is already running. */
    void start();

    /** Assembles SysEx pieces per input and queues each complete F0 ... F7 message. Called by
        the devices' own threads.
    */
    void receiveMidi (const juce::String& sourceId, const juce::MidiMessage& message) override;

    /** True when the two read replies show the programme in place at every address it writes. */
    static bool settingsMatch (const juce::StringArray& replies);

    //==============================================================================
    // The protocol's fixed timing, in milliseconds.
    static constexpr int stopTimeoutMs        = 4000;
    static constexpr int probeTimeoutMs       = 500;
    static constexpr int replyTimeoutMs       = 3000;
    static constexpr int retryPauseMs         = 300;
    static constexpr int attemptsPerStep      = 3;
    static constexpr int pollIntervalMs       = 300;
    static constexpr int settleDelayMs        = 800;
    static constexpr int unplugPollIntervalMs = 500;
    static constexpr juce::uint32 portRetryIntervalMs = 4000;

    /** The longest SysEx message assembled: far above the largest reply (1173 bytes), so that
        an input that never ends its message cannot fill the memory.
    */
    static constexpr size_t maxMessageSize = 65536;

    /** The most complete messages kept waiting from one input: an input that floods the station
        with short messages between two waits can neither fill the memory nor push another
        input's answer out.
    */
    static constexpr size_t maxQueuedMessagesPerInput = 256;

private:
    struct ReceivedMessage
    {
        juce::String sourceId;
        Bytes bytes;
        juce::uint32 receivedAt = 0;   // millisecond counter
    };

    /** An output that a scan probed, and when. */
    struct ProbedOutput
    {
        juce::MidiDeviceInfo device;
        juce::uint32 probedAt = 0;
    };

    //==============================================================================
    // Everything below runs on the station's own thread.

    void run() override;
    juce::String portListSignature() const;
    juce::String signatureOfLookedAtOutputsExcept (const juce::String& outputId) const;
    bool isListed (const juce::String& outputId) const;
    void waitForUnplug (const juce::String& outputId);

    bool sendMessage (const juce::String& text);
    bool waitForReply (const Bytes& prefix, size_t minLength, int timeoutMs, Bytes* reply,
                       juce::uint32* receivedAt = nullptr);
    bool waitForFootswitchReply (const Bytes& prefix, size_t minLength, Bytes* reply, juce::uint32 askedAt);
    void clearReplies();
    void noticeIfFootswitchLeft();

    bool findFootswitch();
    bool isSecondLookDue (juce::uint32 now) const;
    bool lookAgain();
    bool findFootswitchAmong (const juce::Array<juce::MidiDeviceInfo>& outputs);
    void openEveryInput();
    bool probeEach (const juce::Array<juce::MidiDeviceInfo>& outputs);
    bool answerIsConfirmed();
    void noteIfUncreditedAnswer (const ReceivedMessage& message);
    std::vector<ProbedOutput> mayHaveGivenAnswer (juce::uint32 answerReceivedAt) const;
    void forgetOutputsThatMayHaveAnswered (const std::vector<juce::uint32>& answerTimes, const juce::String& creditedOutputId);
    bool probeWhereTheAnswerMayHaveComeFrom (juce::uint32 answerReceivedAt);
    bool openForProbing (const juce::String& outputId);
    void sendProbe();
    void holdFootswitch (const juce::MidiDeviceInfo& device);
    void closeInputsOtherThan (const juce::String& keptId);
    void closePorts();

    bool readSettings (juce::StringArray& replies);
    void runSetup();

    void setStatus (StationState state, const juce::String& title, const juce::String& detail, float progress);
    void appendLog (const juce::String& message);

    //==============================================================================
    MidiDevices& devices;

    mutable juce::CriticalSection statusLock;
    juce::CriticalSection replyLock;
    StationStatus status;
    std::deque<ReceivedMessage> replies;
    std::map<juce::String, Bytes> partialMessages;
    juce::WaitableEvent replyArrived;
    std::vector<std::unique_ptr<MidiDevices::Input>> openInputs;
    std::unique_ptr<MidiDevices::Output> output;
    juce::String footswitchOutputId;
    juce::String footswitchInputId;
    bool portOpenFailed = false;
    bool footswitchLeft = false;          // its output left the list, or its input its device, at some moment since it was found
    juce::StringArray lookedAtOutputs;    // the last scan's outputs that were probed or passed over on purpose, in list order
    juce::StringArray outputsToLookAgainAt;    // the last scan's new outputs if it found nothing: probed once more once every answer to it would have come
    std::vector<ProbedOutput> probedOutputs;   // the last scan's first round, in the order probed
    std::vector<juce::uint32> uncreditedAnswers;   // when each probe answer came that no output was credited with, since the last scan began
    juce::uint32 lastProbeSentAt = 0;          // millisecond counter

    friend class StationTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Station)
};
