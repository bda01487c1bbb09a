#pragma once

#include "../MidiDevices.h"
#include "AlsaEventReader.h"
#include "AlsaSequencer.h"

/**
    A MIDI input on the ALSA sequencer: a port of ours, connected from the device's port alone.

    Nobody else can connect to the port, and what another client writes into it directly is
    ignored (AlsaEventReader). Destroying the input deletes the port, which ends its connection.
*/
class AlsaInput final : public MidiDevices::Input
{
public:
    /** Opens the device's port as an input; nullptr if it cannot be connected. The sequencer
        and the reader must outlive the input.
    */
    static std::unique_ptr<AlsaInput> open (AlsaSequencer& sequencer, AlsaEventReader& reader,
                                            const AlsaSequencer::Port& device, const juce::String& identifier,
                                            MidiDevices::Receiver& receiver);

    ~AlsaInput() override;

    juce::String getIdentifier() const override   { return identifier; }
    void start() override;
    void stop() override;
    void detachReceiver() override;

    /** The connection goes with the device, and is not made again when a device comes back at
        the same address.
    */
    bool isConnected() const override;

private:
    AlsaInput (AlsaSequencer& sequencer, AlsaEventReader& reader, const snd_seq_addr_t& device,
               int ourPort, const juce::String& identifier);

    AlsaSequencer& sequencer;
    AlsaEventReader& reader;
    const snd_seq_addr_t device;
    const int ourPort;
    const juce::String identifier;
    bool added = false;

    // A detached input is never started again, whichever thread asks.
    juce::CriticalSection startLock;
    bool detached = false;

    JUCE_DECLARE_NON_COPYABLE (AlsaInput)
};
