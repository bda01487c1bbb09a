#pragma once

#include "FootswitchPort.h"

#include <alsa/asoundlib.h>

#include <string>

/**
    A client of the ALSA sequencer with one port that other clients can both read from and
    write to, as the port of a USB-MIDI device is: programs list it as a MIDI input and a MIDI
    output. The client disappears, and with it the port, when this object goes.
*/
class SequencerPort : public FootswitchPort
{
public:
    /** What the kernel's USB-MIDI driver puts into one sequencer event at most: a longer SysEx
        reaches the programs in pieces of this size.
    */
    static constexpr size_t maxEventBytes = 256;

    SequencerPort() = default;
    ~SequencerPort() override;

    /** Opens the sequencer as a client named clientName and creates the port. Returns what went
        wrong, or an empty text.
    */
    std::string open (const std::string& clientName, const std::string& portName);

    int getClientId() const   { return clientId; }
    int getPortId() const     { return portId; }

    /** How fast what it sends leaves: bytesPerMs bytes a millisecond, each event sent once
        its last byte would have arrived, as over a cable. 0, the default, sends at once.
    */
    void setPace (double bytesPerMs);

    std::vector<pollfd> getPollDescriptors() const override;

    /** The MIDI bytes of each event that has arrived, one entry per event; events that carry no
        MIDI (such as the sequencer's notices) are left out.
    */
    std::vector<Bytes> readEvents() override;

    /** Sends bytes to every subscriber: a SysEx, or a piece of one, as SysEx events of at most
        maxEventBytes; any other message as its own event. Returns false if the sequencer
        refused it.
    */
    bool send (const Bytes& bytes) override;

private:
    bool sendEvent (snd_seq_event_t& event, size_t numBytes);

    snd_seq_t* sequencer = nullptr;
    snd_midi_event_t* coder = nullptr;
    int clientId = -1;
    int portId = -1;
    double bytesPerMs = 0;

    JUCE_DECLARE_NON_COPYABLE (SequencerPort)
};
