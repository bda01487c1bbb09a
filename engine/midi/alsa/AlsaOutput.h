#pragma once

#include "../MidiDevices.h"
#include "AlsaSequencer.h"

/**
    A MIDI output on the ALSA sequencer: a port of ours, connected to the device's port alone.

    A SysEx message goes out in events of at most maxEventBytes, one after the other. A send never
    waits: each event is delivered or refused at once. The first refusal fails the send, and
    nothing more of the message is sent: a receiver whose queue was full loses everything that
    waited in it, the message's earlier pieces among them, so the rest could only arrive with a
    hole. Events go to our port's one connection, never to the device's address, which the
    sequencer gives to the next device once this one has gone: a send finds the connection gone
    with the device and is refused, even when the same address has come back meanwhile.
*/
class AlsaOutput final : public MidiDevices::Output
{
public:
    /** No larger than the kernel's own MIDI ports make them. By default a client's queue
        holds about 5 KB in all, and no event larger than that.
    */
    static constexpr size_t maxEventBytes = 256;

    /** Opens the device's port as an output; nullptr if it cannot be connected. The sequencer
        must outlive the output.
    */
    static std::unique_ptr<AlsaOutput> open (AlsaSequencer& sequencer, const AlsaSequencer::Port& device);

    ~AlsaOutput() override;

    bool sendMessageNow (const juce::MidiMessage& message) override;

private:
    AlsaOutput (AlsaSequencer& sequencer, const snd_seq_addr_t& device, int ourPort);

    snd_seq_event_t makeEvent() const;

    AlsaSequencer& sequencer;
    const snd_seq_addr_t device;
    const int ourPort;
    snd_midi_event_t* encoder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (AlsaOutput)
};
