#pragma once

#include "../MidiDevices.h"
#include "AlsaEventReader.h"
#include "AlsaSequencer.h"

/**
    The computer's MIDI devices through the ALSA sequencer, which the Linux program uses
    (AlsaInput, AlsaOutput).

    The program is one sequencer client, opened on first use. Devices are listed as JUCE's
    Linux back end listed them, so that names and identifiers read as they always have: every
    port that others may connect to, named as the port is, its identifier "client-port". The
    list is read from the sequencer on every call, and an identifier is looked up again when
    its device is opened.

    This must outlive every device it opens.
*/
class AlsaMidiDevices final : public MidiDevices
{
public:
    explicit AlsaMidiDevices (const juce::String& clientName);

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver& receiver) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

    /** "client-port", as JUCE 7 writes it. */
    static juce::String identifierFor (const snd_seq_addr_t& address);

private:
    /** The sequencer, opened now if it is not yet; nullptr while there is none to open. */
    AlsaSequencer* getSequencer();

    std::vector<AlsaSequencer::Port> list (unsigned int capabilities);
    juce::Array<juce::MidiDeviceInfo> infos (unsigned int capabilities);
    bool find (unsigned int capabilities, const juce::String& identifier, AlsaSequencer::Port& found);

    const juce::String clientName;
    juce::CriticalSection openLock;
    std::unique_ptr<AlsaSequencer> sequencer;
    std::unique_ptr<AlsaEventReader> reader;   // after the sequencer, which it uses, so that it goes first

    JUCE_DECLARE_NON_COPYABLE (AlsaMidiDevices)
};
