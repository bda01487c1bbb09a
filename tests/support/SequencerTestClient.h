#pragma once

#include <juce_core/juce_core.h>

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

using Bytes = std::vector<juce::uint8>;

/**
    Another client of the kernel's sequencer, for the back end's tests and the end-to-end runs to
    talk to the program with: a device with ports of its own, or a client that tries to reach the
    program's ports.
*/
class SequencerTestClient
{
public:
    explicit SequencerTestClient (const std::string& name);
    ~SequencerTestClient();

    /** False if there is no sequencer to be a client of. */
    bool isOpen() const   { return handle != nullptr; }

    /** A port with the given capabilities, or -1. */
    int createPort (const std::string& name, unsigned int capabilities);

    snd_seq_addr_t address (int port) const;
    juce::String identifier (int port) const;

    /** Sends a SysEx message, or a piece of one, from the port in events of at most pieceSize
        bytes, to the port's subscribers or straight to destination. Returns false if an event
        was refused. Nothing is sent again: a refused event makes the kernel throw away
        everything waiting for the receiver.
    */
    bool sendSysEx (int port, const Bytes& bytes, size_t pieceSize = 256, const snd_seq_addr_t* destination = nullptr);

    /** Sends one event from the port, to its subscribers or straight to destination, at once.
        Returns a negative error if it was refused.
    */
    int sendEvent (int port, snd_seq_event_t event, const snd_seq_addr_t* destination = nullptr);

    /** The MIDI bytes of each event waiting to be read, one entry per event. */
    std::vector<Bytes> readEvents();

    /** How many connections read from, and write to, a port of any client. */
    int readUse (const snd_seq_addr_t& port);
    int writeUse (const snd_seq_addr_t& port);

    /** The ports of every client of that name, the program's own included. */
    std::vector<snd_seq_addr_t> portsOfClient (const std::string& clientName);

    bool connect (const snd_seq_addr_t& sender, const snd_seq_addr_t& destination);

    /** The cells free in the queue of events waiting for any client to read them; -1 if unknown.
        alsa-lib asks only for its own client's, the kernel for any.
    */
    int freeInputCells (int client);

private:
    bool getPortInfo (const snd_seq_addr_t& port, snd_seq_port_info_t* info);

    snd_seq_t* handle = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int clientId = -1;

    JUCE_DECLARE_NON_COPYABLE (SequencerTestClient)
};
