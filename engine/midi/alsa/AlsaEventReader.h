#pragma once

#include "../MidiDevices.h"
#include "AlsaSequencer.h"
#include "AlsaSysExAssembler.h"

#include <condition_variable>
#include <map>
#include <mutex>

/**
    The one thread that reads the sequencer client's events and hands them to the inputs.

    Each input is a port of ours connected from one device's port. An event counts only if it
    was addressed to an input's port and comes from that input's device: whatever another client
    writes into the port is ignored. Each input joins its device's SysEx pieces in an assembler
    of its own, and its receiver is called with whole messages, outside the lock that adding,
    starting, stopping and removing inputs take. Stopping or removing an input waits until a
    call into its receiver has returned, so nothing reaches a receiver after that.

    The thread runs while at least one input is there. Receivers must not add, start, stop or
    remove inputs themselves.
*/
class AlsaEventReader final : private juce::Thread
{
public:
    /** The sequencer must outlive this. */
    explicit AlsaEventReader (AlsaSequencer& sequencerToUse);
    ~AlsaEventReader() override;

    /** Takes in the input on ourPort, stopped. Returns false if this has no means to read. */
    bool add (int ourPort, const snd_seq_addr_t& device, const juce::String& identifier, MidiDevices::Receiver& receiver);

    /** Starts or stops passing the input's messages on; either way it starts afresh. */
    void setStarted (int ourPort, bool shouldPassOn);

    void remove (int ourPort);

private:
    struct Input
    {
        snd_seq_addr_t device;
        juce::String identifier;
        MidiDevices::Receiver* receiver;
        AlsaSysExAssembler assembler;
        bool started = false;
    };

    void run() override;
    void readWaitingEvents();
    void handle (const snd_seq_event_t& event);
    void dropUnfinishedMessages();
    void waitUntilNotPassingOnTo (std::unique_lock<std::mutex>& held, int ourPort);
    void stopReading();

    AlsaSequencer& sequencer;
    const int wakeUp;                     // an eventfd that ends the thread's poll
    snd_midi_event_t* decoder = nullptr;  // the thread's own

    // Serialises add and remove, which start and stop the thread; the thread never takes it.
    juce::CriticalSection inputListLock;

    std::mutex lock;
    std::condition_variable passedOn;
    std::map<int, Input> inputs;
    int passingOnTo = -1;                 // the port whose receiver is being called, or -1

    AlsaSysExAssembler::Messages messages;  // the thread's own

    JUCE_DECLARE_NON_COPYABLE (AlsaEventReader)
};
