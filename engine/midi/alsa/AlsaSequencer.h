#pragma once

#include <juce_core/juce_core.h>

#include <alsa/asoundlib.h>

#include <memory>
#include <vector>

/**
    The program's one client of the ALSA sequencer: its ports, their connections, sending, and
    what the input thread (AlsaEventReader) reads.

    alsa-lib's calls on one client are not safe from several threads at once, so everything but
    reading goes through one lock. Only the input thread reads, and it never takes that lock.
*/
class AlsaSequencer
{
public:
    /** A port of some client, as the sequencer lists it. */
    struct Port
    {
        snd_seq_addr_t address;
        juce::String name;
    };

    /** The cells of our queue in the kernel, each the size of an event. */
    static constexpr int inputPoolCells = 2000;

    /** The largest event the kernel can queue for us, its data included. */
    static constexpr size_t largestEventBytes = (size_t) inputPoolCells * sizeof (snd_seq_event_t);

    /** Opens the sequencer as a client of that name; nullptr if there is no sequencer. */
    static std::unique_ptr<AlsaSequencer> open (const juce::String& clientName);

    ~AlsaSequencer();

    /** The ports of every client that have all of the given capabilities, in the sequencer's
        order: by client, then by port.
    */
    std::vector<Port> listPorts (unsigned int capabilities);

    /** A port of ours; -1 if it cannot be made. */
    int createPort (const juce::String& name, unsigned int capabilities);

    /** Deleting a port of ours also ends every connection it has. */
    void deletePort (int port);

    /** Connects the other client's port to ours, or ours to the other's. */
    bool connectFrom (const snd_seq_addr_t& sender, int ourPort);
    bool connectTo (int ourPort, const snd_seq_addr_t& destination);

    /** The address of a port of ours. */
    snd_seq_addr_t addressOf (int ourPort) const;

    /** Whether the one port is still connected to the other; a connection ends when either goes. */
    bool isConnected (const snd_seq_addr_t& sender, const snd_seq_addr_t& destination);

    /** Sends the event straight to its destination. Never waits: the client is non-blocking,
        and an event sent without a queue is delivered, or refused, there and then.
    */
    bool send (snd_seq_event_t& event);

    //==============================================================================
    // For the input thread alone.

    std::vector<pollfd> getInputPollDescriptors() const;

    /** snd_seq_event_input: 0 or more for an event, -EAGAIN when there is none,
        -ENOSPC when the kernel had to throw away everything that was waiting.
    */
    int readEvent (snd_seq_event_t*& event);

private:
    explicit AlsaSequencer (snd_seq_t* handleToUse) : handle (handleToUse) {}

    snd_seq_t* const handle;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (AlsaSequencer)
};
